#include <windows.h>

#include <algorithm>

#include "platform/file_handle.h"

namespace quorvel {

namespace {

HANDLE asHandle(std::intptr_t handle) {
  return reinterpret_cast<HANDLE>(handle);
}

// The volume and file index name a file whatever the path that reached it.
bool identify(HANDLE file, std::uint64_t& volume, std::uint64_t& index, std::uint64_t& size) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(file, &info)) return false;
  volume = info.dwVolumeSerialNumber;
  index = (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
  size = (std::uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
  return true;
}

// ReadFile and WriteFile take 32-bit counts.
constexpr std::size_t kLargestTransfer = std::size_t{1} << 30;

}  // namespace

bool FileHandle::openForReading(const std::string& path) {
  close();
  // Folders need FILE_FLAG_BACKUP_SEMANTICS to be opened at all, so they fail here.
  HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  if (GetFileType(file) != FILE_TYPE_DISK || !identify(file, volume_, index_, size_)) {
    CloseHandle(file);
    return false;
  }
  handle_ = reinterpret_cast<std::intptr_t>(file);
  return true;
}

bool FileHandle::createNew(const std::string& path) {
  return openWithDisposition(path, CREATE_NEW);
}

bool FileHandle::openForWriting(const std::string& path) {
  return openWithDisposition(path, OPEN_EXISTING);
}

bool FileHandle::openWithDisposition(const std::string& path, unsigned long disposition) {
  close();
  // Others may read the page while it is written, and the temporary file may be renamed or
  // removed while it is open.
  HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE,
                            nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  handle_ = reinterpret_cast<std::intptr_t>(file);
  return true;
}

bool FileHandle::close() {
  if (handle_ == -1) return true;
  const bool closed = CloseHandle(asHandle(handle_)) != 0;
  handle_ = -1;
  return closed;
}

std::int64_t FileHandle::readAt(std::uint64_t offset, std::uint8_t* into, std::size_t count) {
  std::size_t done = 0;
  while (done < count) {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset + done);
    at.OffsetHigh = static_cast<DWORD>((offset + done) >> 32);
    DWORD got = 0;
    const auto want = static_cast<DWORD>(std::min(count - done, kLargestTransfer));
    if (!ReadFile(asHandle(handle_), into + done, want, &got, &at)) {
      if (GetLastError() == ERROR_HANDLE_EOF) break;
      return -1;
    }
    if (got == 0) break;
    done += got;
  }
  return static_cast<std::int64_t>(done);
}

bool FileHandle::write(const char* data, std::size_t size) {
  while (size > 0) {
    DWORD wrote = 0;
    const auto chunk = static_cast<DWORD>(std::min(size, kLargestTransfer));
    if (!WriteFile(asHandle(handle_), data, chunk, &wrote, nullptr) || wrote == 0) return false;
    data += wrote;
    size -= wrote;
  }
  return true;
}

bool FileHandle::isSameFileAs(const std::string& path) const {
  HANDLE other = CreateFileA(path.c_str(), FILE_READ_ATTRIBUTES,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (other == INVALID_HANDLE_VALUE) return false;
  std::uint64_t volume = 0;
  std::uint64_t index = 0;
  std::uint64_t size = 0;
  const bool same = identify(other, volume, index, size) && volume == volume_ && index == index_;
  CloseHandle(other);
  return same;
}

}  // namespace quorvel
