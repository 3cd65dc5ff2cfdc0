#include <windows.h>

#include <algorithm>

#include "platform/file_handle.h"
#include "platform/windows_text.h"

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
  HANDLE file = CreateFileW(windows::systemPath(path).c_str(), GENERIC_READ,
                            FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  if (GetFileType(file) != FILE_TYPE_DISK || !identify(file, volume_, index_, size_)) {
    CloseHandle(file);
    return false;
  }
  handle_ = reinterpret_cast<std::intptr_t>(file);
  return true;
}

namespace {

HANDLE duplicate(HANDLE handle) {
  HANDLE copy = INVALID_HANDLE_VALUE;
  if (!DuplicateHandle(GetCurrentProcess(), handle, GetCurrentProcess(), &copy, 0, FALSE,
                       DUPLICATE_SAME_ACCESS)) {
    return INVALID_HANDLE_VALUE;
  }
  return copy;
}

// A file in the temporary folder that goes when its handle is closed.
HANDLE unnamedTemporaryFile() {
  wchar_t folder[MAX_PATH + 1];
  wchar_t name[MAX_PATH + 1];
  if (GetTempPathW(MAX_PATH + 1, folder) == 0 || GetTempFileNameW(folder, L"qvl", 0, name) == 0) {
    return INVALID_HANDLE_VALUE;
  }
  return CreateFileW(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                     FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
}

}  // namespace

bool FileHandle::openStandardInput() {
  close();
  HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
  if (in == INVALID_HANDLE_VALUE || in == nullptr) return false;
  if (GetFileType(in) == FILE_TYPE_DISK) {
    HANDLE copy = duplicate(in);
    if (copy == INVALID_HANDLE_VALUE) return false;
    LARGE_INTEGER zero{};
    LARGE_INTEGER at{};
    SetFilePointerEx(in, zero, &at, FILE_CURRENT);
    handle_ = reinterpret_cast<std::intptr_t>(copy);
    std::uint64_t total = 0;
    identify(copy, volume_, index_, total);
    // The file information of a redirected standard handle may hold no size (wine's does).
    LARGE_INTEGER size{};
    if (GetFileSizeEx(copy, &size)) total = static_cast<std::uint64_t>(size.QuadPart);
    base_ = static_cast<std::uint64_t>(at.QuadPart);
    size_ = total > base_ ? total - base_ : 0;
    return true;
  }
  // A bottom-up picture's top row comes last: the whole stream must be there before the walk.
  HANDLE spool = unnamedTemporaryFile();
  if (spool == INVALID_HANDLE_VALUE) return false;
  handle_ = reinterpret_cast<std::intptr_t>(spool);
  static char chunk[64 * 1024];
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(in, chunk, sizeof chunk, &got, nullptr)) {
      // The writer's end of a pipe closing is the end of the stream.
      if (GetLastError() == ERROR_BROKEN_PIPE) break;
      close();
      return false;
    }
    if (got == 0) break;
    if (!write(chunk, got)) {
      close();
      return false;
    }
    size_ += got;
  }
  std::uint64_t total = 0;
  identify(spool, volume_, index_, total);
  return true;
}

bool FileHandle::openStandardOutput() {
  close();
  HANDLE copy = duplicate(GetStdHandle(STD_OUTPUT_HANDLE));
  if (copy == INVALID_HANDLE_VALUE) return false;
  handle_ = reinterpret_cast<std::intptr_t>(copy);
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
  HANDLE file = CreateFileW(windows::systemPath(path).c_str(), GENERIC_WRITE,
                            FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, disposition,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  handle_ = reinterpret_cast<std::intptr_t>(file);
  return true;
}

bool FileHandle::close() {
  if (handle_ == -1) return true;
  const bool closed = CloseHandle(asHandle(handle_)) != 0;
  handle_ = -1;
  base_ = 0;
  size_ = 0;
  return closed;
}

std::int64_t FileHandle::readAt(std::uint64_t offset, std::uint8_t* into, std::size_t count) {
  std::size_t done = 0;
  while (done < count) {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(base_ + offset + done);
    at.OffsetHigh = static_cast<DWORD>((base_ + offset + done) >> 32);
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
  HANDLE other = CreateFileW(windows::systemPath(path).c_str(), FILE_READ_ATTRIBUTES,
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
