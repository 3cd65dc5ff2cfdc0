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

// Starts the probe on a new terminal, types `first`, and `second` a second later, and returns
// what the probe printed after its key wait.
std::string typeAtProbe(const std::string& first, const std::string& second = "") {
  int master = -1;
  const pid_t pid = ::forkpty(&master, nullptr, nullptr, nullptr);
  if (pid == 0) {
    ::alarm(30);
    ::execl(KEY_PROBE, KEY_PROBE, static_cast<char*>(nullptr));
    ::_exit(127);
  }
  std::string seen;
  char buffer[256];
  while (seen.find("ready") == std::string::npos) {
    const ssize_t n = ::read(master, buffer, sizeof buffer);
    if (n <= 0) return "no ready: " + seen;
    seen.append(buffer, static_cast<std::size_t>(n));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  [[maybe_unused]] ssize_t w = ::write(master, first.data(), first.size());
  if (!second.empty()) {
    std::this_thread::sleep_for(std::chrono::seconds(1));
    w = ::write(master, second.data(), second.size());
  }
  seen = quorvel::test::readAll(master);
  ::close(master);
  ::waitpid(pid, nullptr, 0);
  const std::size_t at = seen.find("key=");
  if (at == std::string::npos) return "no report: " + seen;
  return seen.substr(at, seen.find_first_of("\r\n", at) - at);
}

TEST(KeyWait, TakesOneKeyAndRestoresTheTerminal) {
  EXPECT_EQ(typeAtProbe("q"), "key=113 left=0 restored=1");
}

TEST(KeyWait, TakesAMultiByteKeyWhole) {
  EXPECT_EQ(typeAtProbe("\x1b[A"), "key=27 left=0 restored=1");    // the up arrow
  EXPECT_EQ(typeAtProbe("\x1b[15~"), "key=27 left=0 restored=1");  // F5
}

TEST(KeyWait, LeavesALaterKeyForTheNextReader) {
  EXPECT_EQ(typeAtProbe("a", "b"), "key=97 left=1 restored=1");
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
