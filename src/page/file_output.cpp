/*
 * Writes a page's bytes to a file through the system's own calls, once for Windows and once for
 * POSIX. A successful create() leaves the open handle in handle_, which write() then needs.
 * close() gives it back and sets -1, the mark of nothing open, so closing twice does no harm.
 */
#include "page/page_writer.h"

#ifdef _WIN32
#include "bmp/windows_handle.h"
#else
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace quorvel {

#ifdef _WIN32

bool FileOutput::create(const std::string& path) {
  close();
  HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  handle_ = reinterpret_cast<std::intptr_t>(file);
  return true;
}

bool FileOutput::close() {
  if (handle_ == -1) return true;
  const bool closed = CloseHandle(asHandle(handle_)) != 0;
  handle_ = -1;
  return closed;
}

bool FileOutput::write(const char* data, std::size_t size) {
  while (size > 0) {
    DWORD wrote = 0;
    // WriteFile takes a 32-bit count, so a larger size goes out in pieces of at most 1 GiB.
    const DWORD chunk = static_cast<DWORD>(size < (1u << 30) ? size : (1u << 30));
    if (!WriteFile(asHandle(handle_), data, chunk, &wrote, nullptr) || wrote == 0) return false;
    data += wrote;
    size -= wrote;
  }
  return true;
}

#else

bool FileOutput::create(const std::string& path) {
  close();
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return false;
  handle_ = fd;
  return true;
}

bool FileOutput::close() {
  if (handle_ < 0) return true;
  const bool closed = ::close(static_cast<int>(handle_)) == 0;
  // Cleared even when closing failed, so the same descriptor is not closed again.
  handle_ = -1;
  return closed;
}

bool FileOutput::write(const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(static_cast<int>(handle_), data, size);
    // A signal came before any byte was written: the same bytes are tried again.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

#endif

}  // namespace quorvel
