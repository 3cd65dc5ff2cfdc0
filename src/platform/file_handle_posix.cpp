/*
 * Reads and writes files through POSIX descriptors held in one handle. Opening a file records its
 * size and identity, and readAt() then serves any offset with pread(), which leaves the
 * descriptor's position alone. Standard input that is no regular file cannot be read at offsets,
 * so its bytes go into an unnamed temporary file, and readAt() first asks for the copy to reach as
 * far as it needs. Opening or adopting closes what was held before, so the handle owns one
 * descriptor at a time.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/file_handle.h"
#include "platform/file_names.h"

namespace quorvel {

namespace {

int descriptor(std::intptr_t handle) {
  return static_cast<int>(handle);
}

FileIdentity identify(const struct stat& st) {
  return {static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

// An unnamed file in the temporary folder: gone with its last descriptor.
int unnamedTemporaryFile() {
  const char* folder = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset: it would otherwise put the named file in the root folder.
  const std::string dir = folder != nullptr && *folder != '\0' ? folder : "/tmp";
#ifdef O_TMPFILE
  // Fails where the folder's file system has no O_TMPFILE; the named file below then takes over.
  const int fd = ::open(dir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0) return fd;
#endif
  std::string name = dir + "/.quorvel-stdin-XXXXXX";
  // mkostemp() writes the chosen name over the X's, so the unlink() that follows gets the real
  // one.
  const int named = ::mkostemp(name.data(), O_CLOEXEC);
  if (named >= 0) ::unlink(name.c_str());
  return named;
}

bool writeAll(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    // A write of nothing sets no errno, so one is given for the caller to report.
    if (n == 0) errno = EIO;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

bool FileHandle::openForReading(const std::string& path) {
  close();
  // O_NONBLOCK so that naming a FIFO cannot hang the open; it is refused just below anyway.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    error_ = errno;
    return false;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    // A folder gets its own reason; a device or FIFO gets 0, as no system call failed.
    error_ = S_ISDIR(st.st_mode) ? EISDIR : 0;
    ::close(fd);
    return false;
  }
  handle_ = fd;
  size_ = static_cast<std::uint64_t>(st.st_size);
  identity_ = identify(st);
  return true;
}

bool FileHandle::openStandardInput() {
  close();
  streamFailed_ = false;
  storeFailed_ = false;
  struct stat st {};
  if (::fstat(STDIN_FILENO, &st) != 0) return false;
  if (S_ISREG(st.st_mode)) {
    // The input may be partly read already: at byte 100 of 1000, base_ becomes 100 and size_ 900,
    // and readAt(0) starts at byte 100. A position past the end gives size_ 0.
    const off_t at = ::lseek(STDIN_FILENO, 0, SEEK_CUR);
    handle_ = ::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0);
    if (handle_ < 0) return false;
    base_ = at > 0 ? static_cast<std::uint64_t>(at) : 0;
    const auto total = static_cast<std::uint64_t>(st.st_size);
    size_ = total > base_ ? total - base_ : 0;
    identity_ = identify(st);
    return true;
  }
  // A bottom-up picture's top row comes last: the stream is copied to be read at offsets.
  const int spool = unnamedTemporaryFile();
  if (spool < 0) {
    error_ = errno;
    storeFailed_ = true;
    return false;
  }
  handle_ = spool;
  spooling_ = true;
  limit_ = kStreamHeaderBytes;
  if (::fstat(spool, &st) == 0) identity_ = identify(st);
  return true;
}

std::int64_t FileHandle::readStandardInput(char* into, std::size_t count) {
  for (;;) {
    const ssize_t n = ::read(STDIN_FILENO, into, count);
    if (n < 0 && errno == EINTR) continue;
    return n;
  }
}

// The copy is only ever written at its end, where its descriptor's position is.
bool FileHandle::writeCopy(std::uint64_t /*offset*/, const char* data, std::size_t count) {
  return writeAll(descriptor(handle_), data, count);
}

bool FileHandle::openStandardOutput() {
  close();
  handle_ = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 0);
  return handle_ >= 0;
}

void FileHandle::adopt(std::intptr_t handle) {
  close();
  handle_ = handle;
}

bool FileHandle::close() {
  spooling_ = false;
  if (handle_ < 0) return true;
  const bool closed = ::close(descriptor(handle_)) == 0;
  if (!closed) error_ = errno;
  handle_ = -1;
  base_ = 0;
  size_ = 0;
  return closed;
}

// Goes on after a short read, so fewer bytes than asked mean the end: 4 bytes wanted at offset 8
// of a 10-byte file give 2. An error gives -1 even after some bytes arrived.
std::int64_t FileHandle::readAt(std::uint64_t offset, std::uint8_t* into, std::size_t count) {
  if (spooling_) spoolTo(offset + count);
  if (streamFailed_) return -1;
  std::size_t done = 0;
  while (done < count) {
    const ssize_t n = ::pread(descriptor(handle_), into + done, count - done,
                              static_cast<off_t>(base_ + offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error_ = errno;
      return -1;
    }
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return static_cast<std::int64_t>(done);
}

bool FileHandle::write(const char* data, std::size_t size) {
  if (writeAll(descriptor(handle_), data, size)) return true;
  error_ = errno;
  return false;
}

bool FileHandle::isSameFileAs(const std::string& path) const {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && identify(st) == identity_;
}

std::optional<FileIdentity> regularFileIdentity(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return identify(st);
}

// Only the folder is resolved, so the file itself need not exist and a link in the last place
// keeps its own name. A folder that does not resolve gives the path back unchanged.
std::string sameNameOf(const std::string& path) {
  const std::size_t nameStart = fileNameStart(path);
  const std::string folder = nameStart == 0 ? "." : path.substr(0, nameStart);
  char* const real = ::realpath(folder.c_str(), nullptr);
  if (real == nullptr) return path;
  std::string same = real;
  std::free(real);
  return same + "/" + path.substr(nameStart);
}

int lastSystemError() {
  return errno;
}

std::string systemReason(int error) {
  return std::strerror(error);
}

}  // namespace quorvel
