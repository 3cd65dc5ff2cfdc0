// Runs the console's key wait on the terminal it is given, then reports what it saw: the key,
// whether the terminal's modes came back, and how many bytes were left for the next reader.
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "platform/console.h"

int main() {
  const int fd = ::open("/dev/tty", O_RDWR);
  termios before{};
  if (fd < 0 || ::tcgetattr(fd, &before) != 0) {
    std::printf("key=%d no-terminal\n", quorvel::console::waitForKey());
    return 0;
  }
  std::printf("ready\n");
  std::fflush(stdout);
  const int key = quorvel::console::waitForKey();
  termios after{};
  ::tcgetattr(fd, &after);
  const bool restored = before.c_lflag == after.c_lflag &&
                        std::memcmp(before.c_cc, after.c_cc, sizeof before.c_cc) == 0;
  termios raw = before;
  raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
  raw.c_cc[VMIN] = 0;
  raw.c_cc[VTIME] = 30;  // tenths of a second
  ::tcsetattr(fd, TCSANOW, &raw);
  char rest[64];
  const ssize_t left = ::read(fd, rest, sizeof rest);
  ::tcsetattr(fd, TCSANOW, &before);
  std::printf("key=%d left=%zd restored=%d\n", key, left, restored ? 1 : 0);
  return 0;
}
