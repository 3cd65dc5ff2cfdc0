// Runs the built program as a user would: in a folder of its own, with no terminal.
#pragma once

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "bmp_builder.h"

namespace quorvel::test {

struct Outcome {
  int status = -1;
  std::string out;
};

class Program : public testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (std::filesystem::temp_directory_path() / "quorvel-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  // Runs the program in its own session, so it has no controlling terminal and its key wait
  // must return at once; `input` is all of its standard input.
  Outcome run(const std::vector<std::string>& args, const std::string& input = "") {
    int in[2];
    int out[2];
    if (::pipe(in) != 0 || ::pipe(out) != 0) return {};
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::setsid();
      ::alarm(30);  // a hang ends as a failure, not as a stuck test run
      if (::chdir(dir_.c_str()) != 0) ::_exit(127);
      ::dup2(in[0], 0);
      ::dup2(out[1], 1);
      ::close(in[1]);
      ::close(out[0]);
      std::vector<char*> argv = {const_cast<char*>(QUORVEL_EXE)};
      for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      ::execv(QUORVEL_EXE, argv.data());
      ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    ::signal(SIGPIPE, SIG_IGN);
    [[maybe_unused]] const ssize_t wrote = ::write(in[1], input.data(), input.size());
    ::close(in[1]);
    Outcome result;
    result.out = test::readAll(out[0]);
    ::close(out[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
  }

  std::filesystem::path dir_;
};

}  // namespace quorvel::test
