#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/console.h"
#include "platform/console_stream.h"
#include "platform/terminal_hold.h"

namespace quorvel::console {

namespace detail {

void put(std::FILE* stream, std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stream);
}

int nextByte() {
  return std::getchar();
}

void putBack(int byte) {
  std::ungetc(byte, stdin);
}

}  // namespace detail

int waitForKey() {
  std::fflush(stdout);
  // Output to a file or a pipe, or a job in the background: nobody is looking at a window.
  if (::isatty(STDOUT_FILENO) == 0 || ::tcgetpgrp(STDOUT_FILENO) != ::getpgrp()) return -1;
  // The terminal itself, not standard input: the key is read even when input is redirected.
  const int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return -1;
  termios saved{};
  if (::tcgetattr(fd, &saved) != 0) {
    ::close(fd);
    return -1;
  }
  // A signal that ends the wait puts the modes back first.
  holdTerminal(fd, saved);
  termios raw = saved;
  // No ISIG either: Ctrl-C then ends the wait like any key, and the terminal is always restored.
  raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO | ISIG));
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  ::tcsetattr(fd, TCSANOW, &raw);

  unsigned char first = 0;
  ssize_t n = 0;
  do {
    n = ::read(fd, &first, 1);
  } while (n < 0 && errno == EINTR);
  if (n == 1) {
    // An arrow or a function key sends several bytes at once; take them all so none is left
    // for the shell.
    pollfd more{fd, POLLIN, 0};
    unsigned char rest[64];
    while (::poll(&more, 1, 30) > 0 && ::read(fd, rest, sizeof rest) > 0) {
    }
  }
  ::tcsetattr(fd, TCSANOW, &saved);
  releaseTerminal();
  ::close(fd);
  return n == 1 ? first : -1;
}

bool pauseFor(std::uint32_t ms) {
  timespec left{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
  while (::nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
  return true;
}

void restoreTerminal() {
  [[maybe_unused]] const ssize_t n =
      ::write(STDOUT_FILENO, kTerminalRestore, sizeof kTerminalRestore - 1);
}

TerminalSize terminalSize() {
  winsize size{};
  if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0) return {};
  return {size.ws_col, size.ws_row, size.ws_xpixel, size.ws_ypixel};
}

// A terminal takes the escapes as they come.
ColourEscapes::ColourEscapes() = default;

}  // namespace quorvel::console
