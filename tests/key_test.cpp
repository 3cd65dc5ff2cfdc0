// The closing key wait, on a real pseudo-terminal.
#include <gtest/gtest.h>

#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "bmp_builder.h"

namespace {

// Reads from the probe's terminal until `text` has been seen; false if the probe ends first.
bool readUntil(int master, std::string& seen, const std::string& text) {
  char buffer[256];
  while (seen.find(text) == std::string::npos) {
    const ssize_t n = ::read(master, buffer, sizeof buffer);
    if (n <= 0) return false;
    seen.append(buffer, static_cast<std::size_t>(n));
  }
  return true;
}

// Starts the probe on a new terminal, types `first`, and `later` once the key wait has returned,
// and returns what the probe reported: "key=K restored=R left=N".
std::string typeAtProbe(const std::string& first, const std::string& later = "") {
  int master = -1;
  const pid_t pid = ::forkpty(&master, nullptr, nullptr, nullptr);
  if (pid == 0) {
    ::alarm(30);
    ::execl(KEY_PROBE, KEY_PROBE, static_cast<char*>(nullptr));
    ::_exit(127);
  }
  std::string seen;
  std::string report = "no ready";
  if (readUntil(master, seen, "ready")) {
    // Let the probe put its terminal into raw mode before the key arrives.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    [[maybe_unused]] ssize_t w = ::write(master, first.data(), first.size());
    report = "no key report";
    if (readUntil(master, seen, "restored=")) {
      const std::string rest = later + "#";
      w = ::write(master, rest.data(), rest.size());
      seen += quorvel::test::readAll(master);
      const std::size_t key = seen.find("key=");
      const std::size_t left = seen.find("left=");
      if (left != std::string::npos) {
        const auto line = [&](std::size_t at) {
          return seen.substr(at, seen.find_first_of("\r\n", at) - at);
        };
        report = line(key) + " " + line(left);
      }
    }
  }
  ::close(master);
  ::waitpid(pid, nullptr, 0);
  return report;
}

TEST(KeyWait, TakesOneKeyAndRestoresTheTerminal) {
  EXPECT_EQ(typeAtProbe("q"), "key=113 restored=1 left=0");
}

TEST(KeyWait, TakesAMultiByteKeyWhole) {
  EXPECT_EQ(typeAtProbe("\x1b[A"), "key=27 restored=1 left=0");    // the up arrow
  EXPECT_EQ(typeAtProbe("\x1b[15~"), "key=27 restored=1 left=0");  // F5
}

TEST(KeyWait, LeavesALaterKeyForTheNextReader) {
  EXPECT_EQ(typeAtProbe("a", "b"), "key=97 restored=1 left=1");
}

TEST(KeyWait, ReturnsAtOnceWithoutATerminal) {
  int out[2];
  ASSERT_EQ(::pipe(out), 0);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::setsid();
    ::alarm(30);
    ::dup2(out[1], 1);
    ::execl(KEY_PROBE, KEY_PROBE, static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(out[1]);
  const std::string seen = quorvel::test::readAll(out[0]);
  ::close(out[0]);
  ::waitpid(pid, nullptr, 0);
  EXPECT_EQ(seen, "key=-1 no-terminal\n");
}

}  // namespace
