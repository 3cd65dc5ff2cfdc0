// Runs the console's key wait on the terminal it is given, then reports what it saw: the key,
// whether the terminal's modes came back, and how many bytes were left for the next reader. A
// signal during the wait ends it the way it ends the program.
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "platform/console.h"
#include "platform/interrupts.h"

int main() {
  quorvel::interrupts::install();
  const int fd = ::open("/dev/tty", O_RDWR);
  termios before{};
  if (fd < 0 || ::tcgetattr(fd, &before) != 0) {
    std::printf("key=%d no-terminal\n", quorvel::console::waitForKey());
    return 0;
  }
  std::printf("ready\n");
  std::fflush(stdout);
  const int key = quorvel::console::waitForKey();
  if (key < 0) {
    std::printf("key=-1 no-wait\n");
    return 0;
  }
  termios after{};
  ::tcgetattr(fd, &after);
  const bool restored = before.c_lflag == after.c_lflag &&
                        std::memcmp(before.c_cc, after.c_cc, sizeof before.c_cc) == 0;
  std::printf("key=%d restored=%d\n", key, restored ? 1 : 0);
  std::fflush(stdout);
  // The test types '#' once it has seen the line above: whatever comes before it was left over
  // by the key wait, or typed after it, for the next reader.
  termios raw = before;
  raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  ::tcsetattr(fd, TCSANOW, &raw);
  int left = 0;
  char c = 0;
  while (::read(fd, &c, 1) == 1 && c != '#') ++left;
  ::tcsetattr(fd, TCSANOW, &before);
  std::printf("left=%d\n", left);
  return 0;
}
