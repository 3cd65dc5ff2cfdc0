#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/file_handle.h"

namespace quorvel {

namespace {

int descriptor(std::intptr_t handle) {
  return static_cast<int>(handle);
}

}  // namespace

bool FileHandle::openForReading(const std::string& path) {
  close();
  // O_NONBLOCK so that naming a FIFO cannot hang the open; it is refused just below anyway.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return false;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return false;
  }
  handle_ = fd;
  size_ = static_cast<std::uint64_t>(st.st_size);
  volume_ = static_cast<std::uint64_t>(st.st_dev);
  index_ = static_cast<std::uint64_t>(st.st_ino);
  return true;
}

bool FileHandle::createNew(const std::string& path) {
  close();
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  handle_ = fd;
  return true;
}

bool FileHandle::openForWriting(const std::string& path) {
  close();
  // A FIFO's open waits for its reader, as a shell's redirection does.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  handle_ = fd;
  return true;
}

bool FileHandle::close() {
  if (handle_ < 0) return true;
  const bool closed = ::close(descriptor(handle_)) == 0;
  handle_ = -1;
  return closed;
}

std::int64_t FileHandle::readAt(std::uint64_t offset, std::uint8_t* into, std::size_t count) {
  std::size_t done = 0;
  while (done < count) {
    const ssize_t n =
        ::pread(descriptor(handle_), into + done, count - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return static_cast<std::int64_t>(done);
}

bool FileHandle::write(const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(descriptor(handle_), data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

bool FileHandle::isSameFileAs(const std::string& path) const {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return false;
  return static_cast<std::uint64_t>(st.st_dev) == volume_ &&
         static_cast<std::uint64_t>(st.st_ino) == index_;
}

}  // namespace quorvel
