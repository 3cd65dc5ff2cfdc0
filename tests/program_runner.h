// Runs the built program as a user would: in a folder of its own, with no terminal.
#pragma once

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "bmp_builder.h"

namespace quorvel::test {

struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
};

class Program : public testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "quorvel-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  struct Child {
    pid_t pid = -1;
    int out = -1;
    int err = -1;
  };

  // Starts the program in its own session, so it has no controlling terminal and its key wait
  // must return at once; `input` is all of its standard input. `inChild` runs in the child just
  // before the program starts (limits, signal dispositions, another user).
  Child start(const std::vector<std::string>& args, const std::string& input = "",
              const std::function<void()>& inChild = {}) {
    int in[2];
    int out[2];
    int err[2];
    if (::pipe(in) != 0 || ::pipe(out) != 0 || ::pipe(err) != 0) return {};
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::setsid();
      ::alarm(30);  // a hang ends as a failure, not as a stuck test run
      if (::chdir(dir_.c_str()) != 0) ::_exit(127);
      ::dup2(in[0], 0);
      ::dup2(out[1], 1);
      ::dup2(err[1], 2);
      ::close(in[1]);
      ::close(out[0]);
      ::close(err[0]);
      if (inChild) inChild();
      std::vector<char*> argv = {const_cast<char*>(program_.c_str())};
      for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      ::execv(program_.c_str(), argv.data());
      ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    ::signal(SIGPIPE, SIG_IGN);
    // The input goes in from a thread of its own: a program that writes much before it reads
    // all of its input would otherwise wait on us while we wait on it.
    std::thread([fd = in[1], input] {
      [[maybe_unused]] const ssize_t wrote = ::write(fd, input.data(), input.size());
      ::close(fd);
    }).detach();
    return {pid, out[0], err[0]};
  }

  // Waits for the program's end: its exit status, or 128 + the signal that ended it.
  static Outcome finish(const Child& child) {
    Outcome result;
    // Standard error holds a few lines at most: a pipe's buffer keeps them until their turn.
    result.out = test::readAll(child.out);
    ::close(child.out);
    result.err = test::readAll(child.err);
    ::close(child.err);
    int status = 0;
    ::waitpid(child.pid, &status, 0);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
  }

  Outcome run(const std::vector<std::string>& args, const std::string& input = "",
              const std::function<void()>& inChild = {}) {
    return finish(start(args, input, inChild));
  }
  // The page the classic command line makes of `picture` as pic.bmp, with `style` after it, in
  // a folder of its own.
  std::string pageOf(const std::vector<std::uint8_t>& picture,
                     const std::vector<std::string>& style = {}) {
    const std::filesystem::path own = dir_;
    dir_ = own / "reference";
    std::filesystem::create_directory(dir_);
    test::writeFile(dir_ / "pic.bmp", picture);
    std::vector<std::string> args = {"pic.bmp"};
    args.insert(args.end(), style.begin(), style.end());
    const int status = run(args).status;
    std::string page = test::readFile(dir_ / "pic.html");
    std::filesystem::remove_all(dir_);
    dir_ = own;
    EXPECT_EQ(status, 0);
    return page;
  }

  // The names in the test's folder, sorted: what a run left behind.
  std::vector<std::string> names(const std::filesystem::path& folder = {}) const {
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator(dir_ / folder)) {
      found.push_back(entry.path().filename().string());
    }
    std::sort(found.begin(), found.end());
    return found;
  }

  std::filesystem::path dir_;
  // The program that runs: the build's, or a copy where another user can reach it.
  std::string program_ = QUORVEL_EXE;
};

}  // namespace quorvel::test
