// The page is replaced whole or not at all: the built program, failing or interrupted part way
// through a page whose earlier version exists, and every kind of name the page can have.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "bmp_builder.h"
#include "program_runner.h"

namespace quorvel {
namespace {

namespace fs = std::filesystem;
using test::Bytes;
using test::makeBmp;
using test::Outcome;
using test::PrintTo;
using test::Program;
using test::readFile;
using test::writeFile;

const std::string kEarlierPage = "an earlier page, which must survive\n";
const std::vector<std::string> kPictureAndPage = {"pic.bmp", "pic.html"};

// 300 x 300 pixels of noise: a page of about 2.5 MB.
const Bytes kMedium = makeBmp({.rows = test::randomRows(300, 300, 24)});

void limitFileSize(rlim_t bytes) {
  const rlimit limit{bytes, bytes};
  ::setrlimit(RLIMIT_FSIZE, &limit);
}

TEST_F(Program, AFileSizeLimitPartWayLeavesTheEarlierPage) {
  writeFile(dir_ / "pic.bmp", kMedium);
  writeFile(dir_ / "pic.html", kEarlierPage);
  const Outcome r = run({"pic.bmp"}, "", [] { limitFileSize(rlim_t{256} * 1024); });
  EXPECT_EQ(r.status, 128 + SIGXFSZ);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(readFile(dir_ / "pic.html"), kEarlierPage);
  EXPECT_EQ(names(), kPictureAndPage);
}

TEST_F(Program, AFailedWritePartWayLeavesTheEarlierPage) {
  writeFile(dir_ / "pic.bmp", kMedium);
  writeFile(dir_ / "pic.html", kEarlierPage);
  // With SIGXFSZ ignored, the write past the limit fails instead.
  const Outcome r = run({"pic.bmp"}, "", [] {
    limitFileSize(rlim_t{256} * 1024);
    ::signal(SIGXFSZ, SIG_IGN);
  });
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "Error: can't write file pic.html\n");
  EXPECT_EQ(readFile(dir_ / "pic.html"), kEarlierPage);
  EXPECT_EQ(names(), kPictureAndPage);
}

struct SignalCase {
  const char* name;
  int signal;
};

class Interrupted : public Program, public testing::WithParamInterface<SignalCase> {};

// Big enough (a page of about 350 MB) that the run is still writing when the signal comes.
Bytes bigPicture() {
  Bytes bytes = makeBmp({.rows = test::randomRows(4096, 1, 24)});
  bytes.resize(test::kHeadersSize);
  std::uint32_t state = 1;
  const std::size_t pixelBytes = std::size_t{4096} * 3 * 3072;
  bytes.reserve(bytes.size() + pixelBytes);
  for (std::size_t i = 0; i < pixelBytes; ++i) {
    state = state * 1103515245u + 12345u;
    bytes.push_back(static_cast<std::uint8_t>(state >> 16));
  }
  return test::withField(test::withField(bytes, test::kBiHeight, 3072), test::kBfSize,
                         static_cast<std::uint32_t>(bytes.size()));
}

TEST_P(Interrupted, LeavesTheEarlierPageAndEndsAsTheSignalWould) {
  writeFile(dir_ / "pic.bmp", bigPicture());
  writeFile(dir_ / "pic.html", kEarlierPage);
  // The signal goes once the temporary page holds its first megabyte; a run that ends before
  // that (a very fast disk) is tried again.
  bool signalled = false;
  Outcome r;
  for (int attempt = 0; attempt < 3 && !signalled; ++attempt) {
    const Child child = start({"pic.bmp"});
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!signalled && std::chrono::steady_clock::now() < deadline) {
      for (const auto& entry : fs::directory_iterator(dir_)) {
        std::error_code error;
        const std::string name = entry.path().filename().string();
        if (name.starts_with(".pic.html.") && fs::file_size(entry.path(), error) >= (1u << 20)) {
          signalled = ::kill(child.pid, GetParam().signal) == 0;
        }
      }
      siginfo_t ended{};
      ::waitid(P_PID, static_cast<id_t>(child.pid), &ended, WEXITED | WNOHANG | WNOWAIT);
      if (ended.si_pid != 0) break;
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    r = finish(child);
    if (!signalled) writeFile(dir_ / "pic.html", kEarlierPage);
  }
  ASSERT_TRUE(signalled) << "every run ended before its page's first megabyte was seen";
  EXPECT_EQ(r.status, 128 + GetParam().signal);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(readFile(dir_ / "pic.html"), kEarlierPage);
  EXPECT_EQ(names(), kPictureAndPage);
}

INSTANTIATE_TEST_SUITE_P(Signals, Interrupted,
                         testing::Values(SignalCase{"Interrupt", SIGINT},
                                         SignalCase{"Terminate", SIGTERM},
                                         SignalCase{"HangUp", SIGHUP}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Program, TwoRunsOnOnePageLeaveOneWholePage) {
  // Both pictures give pic.html.
  const Bytes first = makeBmp({.rows = test::randomRows(600, 400, 24)});
  const Bytes second = makeBmp({.rows = test::randomRows(600, 400, 24, 3)});
  const std::string firstPage = pageOf(first);
  std::string secondPage = pageOf(second);
  // The title and the file facts name the picture.
  const auto rename = [](std::string page) {
    for (std::size_t at = page.find("pic.bmp"); at != std::string::npos;
         at = page.find("pic.bmp", at)) {
      page.replace(at, 7, "pic.v2.bmp");
      at += 10;
    }
    return page;
  };
  secondPage = rename(secondPage);
  writeFile(dir_ / "pic.bmp", first);
  writeFile(dir_ / "pic.v2.bmp", second);
  for (int round = 0; round < 5; ++round) {
    const Child a = start({"pic.bmp"});
    const Child b = start({"pic.v2.bmp"});
    EXPECT_EQ(finish(a).status, 0);
    EXPECT_EQ(finish(b).status, 0);
    const std::string page = readFile(dir_ / "pic.html");
    EXPECT_TRUE(page == firstPage || page == secondPage) << "round " << round;
    EXPECT_EQ(names(), (std::vector<std::string>{"pic.bmp", "pic.html", "pic.v2.bmp"}));
  }
}

// What a page name can be, and what the run makes of it.
struct NameCase {
  const char* name;
  std::function<void(const fs::path&)> setUp;
  int status;
  std::string message;
  std::function<void(const fs::path&, const std::string& page)> check;
};

class PageNames : public Program, public testing::WithParamInterface<NameCase> {};

const Bytes kSmall = makeBmp({.rows = {{0xFFFFFF, 0x123456}}});

TEST_P(PageNames, AreReplacedOrRefusedAsTheirKindWants) {
  const NameCase& c = GetParam();
  const std::string page = pageOf(kSmall);
  writeFile(dir_ / "pic.bmp", kSmall);
  c.setUp(dir_);
  const Outcome r = run({"pic.bmp"});
  EXPECT_EQ(r.status, c.status);
  EXPECT_EQ(r.out, c.status == 0 ? "\nHTML generated successfully\nTake a look at: pic.html\n\n"
                                   "\nQuorVel Version 0.77b\n\n"
                                 : c.message);
  c.check(dir_, page);
}

mode_t currentUmask() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return mask;
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, PageNames,
    testing::Values(
        NameCase{"RegularFile",
                 [](const fs::path& d) {
                   writeFile(d / "pic.html", kEarlierPage);
                   fs::permissions(d / "pic.html", fs::perms::owner_read | fs::perms::owner_write);
                 },
                 0, "",
                 [](const fs::path& d, const std::string& page) {
                   EXPECT_EQ(readFile(d / "pic.html"), page);
                   // The earlier page's mode, whatever the umask.
                   struct stat st {};
                   ASSERT_EQ(::stat((d / "pic.html").c_str(), &st), 0);
                   EXPECT_EQ(st.st_mode & 07777, 0600u);
                 }},
        NameCase{"NewFile", [](const fs::path&) {}, 0, "",
                 [](const fs::path& d, const std::string& page) {
                   EXPECT_EQ(readFile(d / "pic.html"), page);
                   // The mode a new file gets.
                   struct stat st {};
                   ASSERT_EQ(::stat((d / "pic.html").c_str(), &st), 0);
                   EXPECT_EQ(st.st_mode & 07777, 0666 & ~currentUmask());
                 }},
        NameCase{"SymbolicLink",
                 [](const fs::path& d) {
                   fs::create_directory(d / "pages");
                   writeFile(d / "pages" / "kept.html", kEarlierPage);
                   fs::create_symlink("pages/kept.html", d / "pic.html");
                 },
                 0, "",
                 [](const fs::path& d, const std::string& page) {
                   EXPECT_EQ(fs::read_symlink(d / "pic.html"), "pages/kept.html");
                   EXPECT_EQ(readFile(d / "pages" / "kept.html"), page);
                   EXPECT_EQ(fs::directory_iterator(d / "pages")->path().filename(), "kept.html");
                 }},
        // As cp does, a link that leads nowhere is not written through.
        NameCase{"DanglingSymbolicLink",
                 [](const fs::path& d) {
                   fs::create_directory(d / "pages");
                   fs::create_symlink("pages/new.html", d / "pic.html");
                 },
                 1, "Error: can't create file pic.html\n",
                 [](const fs::path& d, const std::string&) {
                   EXPECT_EQ(fs::read_symlink(d / "pic.html"), "pages/new.html");
                   EXPECT_TRUE(fs::is_empty(d / "pages"));
                 }},
        // Past the system's 40 hops the open is refused, and nothing is written through.
        NameCase{"LinkChainOf45",
                 [](const fs::path& d) {
                   writeFile(d / "end.html", kEarlierPage);
                   fs::create_symlink("end.html", d / "hop44");
                   for (int hop = 44; hop > 0; --hop) {
                     fs::create_symlink("hop" + std::to_string(hop), d / ("hop" + std::to_string(hop - 1)));
                   }
                   fs::create_symlink("hop0", d / "pic.html");
                 },
                 1, "Error: can't create file pic.html\n",
                 [](const fs::path& d, const std::string&) {
                   EXPECT_EQ(readFile(d / "end.html"), kEarlierPage);
                   EXPECT_EQ(fs::read_symlink(d / "pic.html"), "hop0");
                 }},
        NameCase{"LinkToALinkToAFile",
                 [](const fs::path& d) {
                   fs::create_directory(d / "pages");
                   writeFile(d / "pages" / "kept.html", kEarlierPage);
                   fs::create_symlink("kept.html", d / "pages" / "link.html");
                   fs::create_symlink("pages/link.html", d / "pic.html");
                 },
                 0, "",
                 [](const fs::path& d, const std::string& page) {
                   EXPECT_EQ(fs::read_symlink(d / "pages" / "link.html"), "kept.html");
                   EXPECT_EQ(readFile(d / "pages" / "kept.html"), page);
                 }},
        NameCase{"LinkToADevice",
                 [](const fs::path& d) { fs::create_symlink("/dev/null", d / "pic.html"); }, 0, "",
                 [](const fs::path& d, const std::string&) {
                   EXPECT_EQ(fs::read_symlink(d / "pic.html"), "/dev/null");
                 }},
        NameCase{"LinkToAFullDevice",
                 [](const fs::path& d) { fs::create_symlink("/dev/full", d / "pic.html"); }, 1,
                 "Error: can't write file pic.html\n",
                 [](const fs::path& d, const std::string&) {
                   EXPECT_EQ(fs::read_symlink(d / "pic.html"), "/dev/full");
                 }},
        NameCase{"Folder", [](const fs::path& d) { fs::create_directory(d / "pic.html"); }, 1,
                 "Error: can't create file pic.html\n",
                 [](const fs::path& d, const std::string&) {
                   EXPECT_TRUE(fs::is_empty(d / "pic.html"));
                 }},
        NameCase{"LinkIntoAMissingFolder",
                 [](const fs::path& d) { fs::create_symlink("missing/x.html", d / "pic.html"); }, 1,
                 "Error: can't create file pic.html\n",
                 [](const fs::path& d, const std::string&) {
                   EXPECT_FALSE(fs::exists(d / "missing"));
                   EXPECT_EQ(fs::read_symlink(d / "pic.html"), "missing/x.html");
                 }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Program, AFifoReaderGetsTheWholePage) {
  const std::string page = pageOf(kMedium);
  writeFile(dir_ / "pic.bmp", kMedium);
  ASSERT_EQ(::mkfifo((dir_ / "pic.html").c_str(), 0600), 0);
  std::string read;
  std::thread reader([&] { read = readFile(dir_ / "pic.html"); });
  const Outcome r = run({"pic.bmp"});
  reader.join();
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(read, page);
  EXPECT_TRUE(fs::is_fifo(dir_ / "pic.html"));
  EXPECT_EQ(names(), kPictureAndPage);
}

TEST_F(Program, AFolderThatCannotBeWrittenKeepsItsPage) {
  fs::create_directory(dir_ / "locked");
  writeFile(dir_ / "locked" / "pic.bmp", kSmall);
  writeFile(dir_ / "locked" / "pic.html", kEarlierPage);
  fs::permissions(dir_ / "locked", fs::perms::owner_read | fs::perms::owner_exec |
                                       fs::perms::others_read | fs::perms::others_exec);
  // Root writes in any folder: run as nobody there, from a copy of the program in the test's
  // folder, since the build's own folder may be closed to other users.
  const bool root = ::geteuid() == 0;
  if (root) {
    fs::permissions(dir_, fs::perms::others_exec, fs::perm_options::add);
    fs::copy_file(program_, dir_ / "quorvel");
    fs::permissions(dir_ / "quorvel", fs::perms::others_exec, fs::perm_options::add);
    program_ = (dir_ / "quorvel").string();
  }
  const Outcome r = run({"locked/pic.bmp"}, "", [root] {
    if (root && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(126);
  });
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "Error: can't create file locked/pic.html\n");
  EXPECT_EQ(readFile(dir_ / "locked" / "pic.html"), kEarlierPage);
  EXPECT_EQ(names("locked"), kPictureAndPage);
  fs::permissions(dir_ / "locked", fs::perms::owner_all);
}

}  // namespace
}  // namespace quorvel
