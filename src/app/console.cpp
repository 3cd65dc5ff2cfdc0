#include "app/console.h"

#include <cerrno>
#include <cstdio>

#ifdef _WIN32
#include <conio.h>
#include <windows.h>
#else
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>
#endif

namespace quorvel::console {

namespace {

bool isBlank(int c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

}  // namespace

void write(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
}

void prompt(std::string_view text) {
  write(text);
  std::fflush(stdout);
}

bool readWord(std::string& word) {
  word.clear();
  int c = std::getchar();
  while (c != EOF && isBlank(c)) c = std::getchar();
  if (c == EOF) return false;
  while (c != EOF && !isBlank(c)) {
    word.push_back(static_cast<char>(c));
    c = std::getchar();
  }
  if (c != EOF) std::ungetc(c, stdin);
  return true;
}

void discardLine() {
  int c = std::getchar();
  while (c != EOF && c != '\n') c = std::getchar();
}

int readChar() {
  const int c = std::getchar();
  return c == EOF ? -1 : c;
}

#ifdef _WIN32

int waitForKey() {
  std::fflush(stdout);
  // _getch would wait on a console that is not there; without one there is no key to wait for.
  HANDLE console =
      CreateFileA("CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  nullptr, OPEN_EXISTING, 0, nullptr);
  if (console == INVALID_HANDLE_VALUE) return -1;
  CloseHandle(console);
  const int key = _getch();
  // Arrows and function keys arrive as 0 or 224 followed by the key's own code.
  if (key == 0 || key == 224) _getch();
  return key;
}

#else

int waitForKey() {
  std::fflush(stdout);
  // The terminal itself, not standard input: the key is read even when input is redirected.
  const int fd = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return -1;
  termios saved{};
  if (::tcgetattr(fd, &saved) != 0) {
    ::close(fd);
    return -1;
  }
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
  ::close(fd);
  return n == 1 ? first : -1;
}

#endif

}  // namespace quorvel::console
