// The closing key wait, on a real pseudo-terminal.
#include <gtest/gtest.h>

#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <functional>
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

// Starts the probe on a new terminal, whose master side is left in `master`; `beforeExec` runs in
// the probe's process first.
pid_t startProbe(int& master, const std::function<void()>& beforeExec = {}) {
  const pid_t pid = ::forkpty(&master, nullptr, nullptr, nullptr);
  if (pid == 0) {
    ::alarm(30);
    if (beforeExec) beforeExec();
    ::execl(KEY_PROBE, KEY_PROBE, static_cast<char*>(nullptr));
    ::_exit(127);
  }
  return pid;
}

// Starts the probe on a new terminal, types `first`, and `later` once the key wait has returned,
// and returns what the probe reported: "key=K restored=R left=N".
std::string typeAtProbe(const std::string& first, const std::string& later = "") {
  int master = -1;
  const pid_t pid = startProbe(master);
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

// The probe on a new terminal, with `beforeExec` run in its process first; what it printed there
// once it ends.
std::string probeOnTerminal(const std::function<void()>& beforeExec) {
  int master = -1;
  const pid_t pid = startProbe(master, beforeExec);
  std::string seen;
  readUntil(master, seen, "key=");
  ::close(master);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? seen : "ended badly: " + seen;
}

TEST(KeyWait, NoWaitWhenOutputGoesElsewhere) {
  int out[2];
  ASSERT_EQ(::pipe(out), 0);
  probeOnTerminal([&] {
    ::dup2(out[1], 1);
    ::close(out[0]);
  });
  ::close(out[1]);
  EXPECT_EQ(quorvel::test::readAll(out[0]), "ready\nkey=-1 no-wait\n");
  ::close(out[0]);
}

TEST(KeyWait, NoWaitInABackgroundJob) {
  // A job in a process group of its own, as a shell starts `quorvel pic.bmp &`. Touching the
  // terminal's modes from there would stop it (SIGTTOU).
  const std::string seen = probeOnTerminal([] {
    const pid_t job = ::fork();
    if (job == 0) {
      ::setpgid(0, 0);
      return;
    }
    int status = 0;
    ::waitpid(job, &status, 0);
    ::_exit(WIFEXITED(status) ? WEXITSTATUS(status) : 100);
  });
  EXPECT_NE(seen.find("key=-1 no-wait"), std::string::npos) << seen;
}

class SignalDuringTheWait : public testing::TestWithParam<int> {};

TEST_P(SignalDuringTheWait, RestoresTheTerminalAndEndsAsTheSignalWould) {
  int master = -1;
  const pid_t pid = startProbe(master);
  std::string seen;
  ASSERT_TRUE(readUntil(master, seen, "ready"));
  // The probe's terminal started with the modes every new terminal has.
  termios before{};
  int otherMaster = -1;
  int otherSlave = -1;
  ASSERT_EQ(::openpty(&otherMaster, &otherSlave, nullptr, nullptr, nullptr), 0);
  ASSERT_EQ(::tcgetattr(otherSlave, &before), 0);
  ::close(otherMaster);
  ::close(otherSlave);
  // The signal comes once the wait has the terminal in raw mode.
  termios now{};
  ::tcgetattr(master, &now);
  for (int i = 0; i < 5000 && (now.c_lflag & ICANON) != 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ::tcgetattr(master, &now);
  }
  ASSERT_EQ(now.c_lflag & ICANON, 0u) << "the key wait never took the terminal";
  ::kill(pid, GetParam());
  int status = 0;
  ::waitpid(pid, &status, 0);
  termios after{};
  ASSERT_EQ(::tcgetattr(master, &after), 0);
  ::close(master);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == GetParam()) << status;
  EXPECT_EQ(after.c_lflag, before.c_lflag);
  EXPECT_EQ(std::memcmp(after.c_cc, before.c_cc, sizeof after.c_cc), 0);
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalDuringTheWait,
                         testing::Values(SIGINT, SIGTERM, SIGHUP, SIGQUIT),
                         [](const auto& info) { return std::string(strsignal(info.param)); });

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
