/*
 * Opens a regular file and serves bytes from it at absolute offsets, through the Windows API or
 * POSIX calls as the platform decides. open() must succeed before readAt(): it keeps the handle,
 * together with the size and the identifying numbers taken from that handle. isSameFileAs() looks
 * up the same numbers for another path and compares both with the stored pair. Each read carries
 * its own offset, so reads may come in any order.
 */
#include "bmp/byte_reader.h"

#include <algorithm>

#ifdef _WIN32
#include "bmp/windows_handle.h"
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace quorvel {

#ifdef _WIN32

namespace {

// The volume and file index name a file whatever the path that reached it.
bool identify(HANDLE file, std::uint64_t& volume, std::uint64_t& index, std::uint64_t& size) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(file, &info)) return false;
  volume = info.dwVolumeSerialNumber;
  // Widened before the shift, since a DWORD has only 32 bits: high 1 and low 5 give 0x100000005.
  index = (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow;
  size = (std::uint64_t{info.nFileSizeHigh} << 32) | info.nFileSizeLow;
  return true;
}

}  // namespace

bool FileSource::open(const std::string& path) {
  close();
  // Folders need FILE_FLAG_BACKUP_SEMANTICS to be opened at all, so they fail here.
  HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  if (GetFileType(file) != FILE_TYPE_DISK || !identify(file, device_, inode_, size_)) {
    CloseHandle(file);
    return false;
  }
  handle_ = reinterpret_cast<std::intptr_t>(file);
  return true;
}

void FileSource::close() {
  if (handle_ != -1) CloseHandle(asHandle(handle_));
  // -1 marks the source closed, so a second close(), such as the destructor's after an explicit
  // one, releases nothing.
  handle_ = -1;
}

bool FileSource::isSameFileAs(const std::string& path) const {
  HANDLE other = CreateFileA(path.c_str(), FILE_READ_ATTRIBUTES,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                             OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (other == INVALID_HANDLE_VALUE) return false;
  std::uint64_t volume = 0;
  std::uint64_t index = 0;
  std::uint64_t size = 0;
  const bool same = identify(other, volume, index, size) && volume == device_ && index == inode_;
  CloseHandle(other);
  return same;
}

std::int64_t FileSource::readAt(std::uint64_t offset, std::uint8_t* into, std::size_t count) {
  std::size_t done = 0;
  while (done < count) {
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset + done);
    at.OffsetHigh = static_cast<DWORD>((offset + done) >> 32);
    DWORD got = 0;
    // ReadFile takes a 32-bit count, so large requests go out in pieces of at most 1 GiB; 4 GiB
    // cast directly would become 0 and pass for the end of the file.
    const DWORD want = static_cast<DWORD>(std::min<std::size_t>(count - done, 1u << 30));
    if (!ReadFile(asHandle(handle_), into + done, want, &got, &at)) {
      if (GetLastError() == ERROR_HANDLE_EOF) break;
      return -1;
    }
    if (got == 0) break;
    done += got;
  }
  return static_cast<std::int64_t>(done);
}

#else

bool FileSource::open(const std::string& path) {
  close();
  // O_NONBLOCK so that naming a FIFO cannot hang the open; it is refused just below anyway.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat st {};
  // Checked on the descriptor, not the path, so the type, size and identity belong to the file
  // that readAt() will read even if the path is replaced meanwhile.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return false;
  }
  handle_ = fd;
  size_ = static_cast<std::uint64_t>(st.st_size);
  device_ = static_cast<std::uint64_t>(st.st_dev);
  inode_ = static_cast<std::uint64_t>(st.st_ino);
  return true;
}

void FileSource::close() {
  if (handle_ >= 0) ::close(static_cast<int>(handle_));
  handle_ = -1;
}

bool FileSource::isSameFileAs(const std::string& path) const {
  struct stat st {};
  // stat() follows symbolic links, so a link to the open file matches; a path that cannot be
  // examined counts as a different file.
  if (::stat(path.c_str(), &st) != 0) return false;
  return static_cast<std::uint64_t>(st.st_dev) == device_ &&
         static_cast<std::uint64_t>(st.st_ino) == inode_;
}

std::int64_t FileSource::readAt(std::uint64_t offset, std::uint8_t* into, std::size_t count) {
  std::size_t done = 0;
  while (done < count) {
    const ssize_t n = ::pread(static_cast<int>(handle_), into + done, count - done,
                              static_cast<off_t>(offset + done));
    // A signal arrived before any byte was read; done is unchanged, so the same range is asked for
    // again.
    if (n < 0 && errno == EINTR) continue;
    // An error part way gives -1 even when earlier passes copied bytes; only the end of the file
    // gives a short count.
    if (n < 0) return -1;
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return static_cast<std::int64_t>(done);
}

#endif

}  // namespace quorvel
