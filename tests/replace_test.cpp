// The page is replaced whole or not at all: the built program, failing or interrupted part way
// through a page whose earlier version exists, and every kind of name the page can have.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "bmp_builder.h"
#include "picture_writers.h"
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
#if defined(__SANITIZE_ADDRESS__)
  // The sanitizer's runtime takes these itself, to report a fault, and the program leaves it so.
  if (GetParam().signal == SIGSEGV || GetParam().signal == SIGBUS) {
    GTEST_SKIP() << "AddressSanitizer handles this signal";
  }
#endif
  writeFile(dir_ / "pic.bmp", bigPicture());
  writeFile(dir_ / "pic.html", kEarlierPage);
  // The signal goes once the temporary page holds its first megabyte; a run that ends before
  // that (a very fast disk) is tried again.
  bool signalled = false;
  Outcome r;
  for (int attempt = 0; attempt < 3 && !signalled; ++attempt) {
    // No core file: the folder must hold what the run left, and nothing else.
    const Child child = start({"pic.bmp"}, "", [] {
      const rlimit none{0, 0};
      ::setrlimit(RLIMIT_CORE, &none);
    });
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

INSTANTIATE_TEST_SUITE_P(
    Signals, Interrupted,
    testing::Values(SignalCase{"Interrupt", SIGINT}, SignalCase{"Terminate", SIGTERM},
                    SignalCase{"HangUp", SIGHUP}, SignalCase{"Quit", SIGQUIT},
                    SignalCase{"User1", SIGUSR1}, SignalCase{"User2", SIGUSR2},
                    SignalCase{"Alarm", SIGALRM}, SignalCase{"VirtualAlarm", SIGVTALRM},
                    SignalCase{"Profiling", SIGPROF}, SignalCase{"Poll", SIGPOLL},
                    SignalCase{"Abort", SIGABRT}, SignalCase{"SegmentationFault", SIGSEGV},
                    SignalCase{"BusError", SIGBUS}, SignalCase{"RealTime", SIGRTMIN + 1}),
    [](const auto& info) { return std::string(info.param.name); });

// Pages written at once by several workers: a signal removes every temporary page, and each
// earlier page stays as it was.
TEST_F(Program, ASignalDuringSeveralJobsLeavesEveryEarlierPage) {
  const Bytes picture = bigPicture();
  for (const char* name : {"a", "b"}) {
    writeFile(dir_ / (std::string(name) + ".bmp"), picture);
    writeFile(dir_ / (std::string(name) + ".html"), kEarlierPage);
  }
  const auto before = names();
  bool signalled = false;
  Outcome r;
  for (int attempt = 0; attempt < 3 && !signalled; ++attempt) {
    const Child child = start({"-q", "-j", "2", "a.bmp", "b.bmp"});
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!signalled && std::chrono::steady_clock::now() < deadline) {
      int writing = 0;
      for (const auto& entry : fs::directory_iterator(dir_)) {
        std::error_code error;
        const std::string name = entry.path().filename().string();
        writing += name.starts_with(".") && fs::file_size(entry.path(), error) >= (1u << 20);
      }
      if (writing == 2) signalled = ::kill(child.pid, SIGTERM) == 0;
      siginfo_t ended{};
      ::waitid(P_PID, static_cast<id_t>(child.pid), &ended, WEXITED | WNOHANG | WNOWAIT);
      if (ended.si_pid != 0) break;
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    r = finish(child);
    for (const char* name : {"a", "b"}) {
      if (!signalled) writeFile(dir_ / (std::string(name) + ".html"), kEarlierPage);
    }
  }
  ASSERT_TRUE(signalled) << "no run had both pages part written at once";
  EXPECT_EQ(r.status, 128 + SIGTERM);
  EXPECT_EQ(readFile(dir_ / "a.html"), kEarlierPage);
  EXPECT_EQ(readFile(dir_ / "b.html"), kEarlierPage);
  EXPECT_EQ(names(), before);
}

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
                     fs::create_symlink("hop" + std::to_string(hop),
                                        d / ("hop" + std::to_string(hop - 1)));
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

// What the system refuses a user who is not root, without any setting: root may write anything,
// so as root these run as nobody, from a copy of the program in the test's folder (the build's
// own folder may be closed to other users), with the test's folder open to them.
class Unprivileged : public Program {
 protected:
  void SetUp() override {
    Program::SetUp();
    if (!root_) return;
    fs::permissions(dir_, fs::perms::others_read | fs::perms::others_exec, fs::perm_options::add);
    fs::copy_file(program_, dir_ / "quorvel");
    fs::permissions(dir_ / "quorvel", fs::perms::others_exec, fs::perm_options::add);
    program_ = (dir_ / "quorvel").string();
  }
  void TearDown() override {
    for (const auto& entry : fs::recursive_directory_iterator(dir_)) {
      if (entry.is_directory() && !entry.is_symlink())
        fs::permissions(entry, fs::perms::owner_all, fs::perm_options::add);
    }
    Program::TearDown();
  }
  Outcome runUnprivileged(const std::vector<std::string>& args) {
    return run(args, "", [root = root_] {
      if (root && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(126);
    });
  }

  const bool root_ = ::geteuid() == 0;
};

TEST_F(Unprivileged, AFolderThatCannotBeWrittenKeepsItsPage) {
  fs::create_directory(dir_ / "locked");
  writeFile(dir_ / "locked" / "pic.bmp", kSmall);
  writeFile(dir_ / "locked" / "pic.html", kEarlierPage);
  fs::permissions(dir_ / "locked", fs::perms::owner_read | fs::perms::owner_exec |
                                       fs::perms::others_read | fs::perms::others_exec);
  const Outcome r = runUnprivileged({"locked/pic.bmp"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "Error: can't create file locked/pic.html\n");
  EXPECT_EQ(readFile(dir_ / "locked" / "pic.html"), kEarlierPage);
  EXPECT_EQ(names("locked"), kPictureAndPage);
}

TEST_F(Unprivileged, APageThatMayNotBeWrittenIsRefusedAndKept) {
  writeFile(dir_ / "pic.bmp", kSmall);
  fs::permissions(dir_ / "pic.bmp", fs::perms::others_read, fs::perm_options::add);
  // The folder may be written, the page may not.
  fs::permissions(dir_, fs::perms::others_all, fs::perm_options::add);
  writeFile(dir_ / "pic.html", kEarlierPage);
  fs::permissions(dir_ / "pic.html",
                  fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  const Outcome r = runUnprivileged({"pic.bmp"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "Error: can't create file pic.html\n");
  EXPECT_EQ(readFile(dir_ / "pic.html"), kEarlierPage);
  std::vector<std::string> left = names();
  std::erase(left, "quorvel");
  EXPECT_EQ(left, kPictureAndPage);
}

TEST_F(Unprivileged, AFolderThatCannotBeSearchedIsRefused) {
  writeFile(dir_ / "pic.bmp", kSmall);
  fs::permissions(dir_ / "pic.bmp", fs::perms::others_read, fs::perm_options::add);
  fs::create_directory(dir_ / "hidden");
  fs::permissions(dir_ / "hidden", fs::perms::owner_read | fs::perms::owner_write);
  const Outcome r = runUnprivileged({"-q", "-o", "hidden/pic.html", "pic.bmp"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "Error: can't create file hidden/pic.html: Permission denied\n");
  fs::permissions(dir_ / "hidden", fs::perms::owner_all);
  EXPECT_TRUE(fs::is_empty(dir_ / "hidden"));
}

// A name of one of the program's descriptors is that descriptor, as -o - is standard output: a
// log opened for appending is appended to, not replaced.
TEST_F(Program, DescriptorNamesAreTheDescriptor) {
  struct Case {
    const char* name;
    int fd;
  };
  const std::string page = pageOf(kSmall);
  writeFile(dir_ / "pic.bmp", kSmall);
  for (const Case c : {Case{"/dev/stdout", 1}, Case{"/dev/stderr", 2}, Case{"/dev/fd/5", 5},
                       Case{"/proc/self/fd/6", 6}}) {
    writeFile(dir_ / "log.txt", kEarlierPage);
    const fs::path log = dir_ / "log.txt";
    const Outcome r =
        run({"-q", "--widening", "--markup=classic", "-o", c.name, "pic.bmp"}, "", [&] {
          const int fd = ::open(log.c_str(), O_WRONLY | O_APPEND);
          ::dup2(fd, c.fd);
        });
    EXPECT_EQ(r.status, 0) << c.name << ": " << r.err;
    EXPECT_EQ(readFile(log), kEarlierPage + page) << c.name;
    EXPECT_EQ(names(), (std::vector<std::string>{"log.txt", "pic.bmp"})) << c.name;
  }
  // Into a pipe, which cannot be opened by its name.
  const Outcome r = run({"--markup=classic", "-o", "/dev/stdout", "pic.bmp"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, page);
  EXPECT_EQ(r.err, "\nHTML generated successfully\nTake a look at: /dev/stdout\n\n");
  // A descriptor that is not open is refused.
  EXPECT_EQ(run({"-q", "-o", "/dev/fd/987", "pic.bmp"}).err,
            "Error: can't create file /dev/fd/987: Bad file descriptor\n");
  EXPECT_EQ(run({"-q", "-o", "", "pic.bmp"}).err,
            "Error: can't create file : No such file or directory\n");
}

// The temporary name never makes a legal page name fail: a name of 255 bytes, a path of 4095.
TEST_F(Program, TheLongestNamesWork) {
  const std::string page = pageOf(kSmall);
  writeFile(dir_ / "pic.bmp", kSmall);
  // Two-byte characters, so that the temporary name is cut between characters, not inside one.
  std::string longest = "\xc3\xa9";
  while (longest.size() < 255 - 5) longest += "\xc3\xa9";
  longest += ".html";
  ASSERT_EQ(longest.size(), 255u);
  Outcome r = run({"-q", "--widening", "--markup=classic", "-o", longest, "pic.bmp"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(readFile(dir_ / longest), page);
  EXPECT_EQ(names(), (std::vector<std::string>{"pic.bmp", longest}));

  // 16 folders of 250 bytes and a name: 4095 bytes, made one folder at a time, since a path past
  // 4096 bytes (the test's folder and this one together) cannot be named whole.
  std::string path;
  int folder = ::open(dir_.c_str(), O_RDONLY | O_DIRECTORY);
  for (int depth = 0; depth < 16; ++depth) {
    const std::string name(250, static_cast<char>('a' + depth));
    ASSERT_EQ(::mkdirat(folder, name.c_str(), 0700), 0);
    const int inner = ::openat(folder, name.c_str(), O_RDONLY | O_DIRECTORY);
    ::close(folder);
    folder = inner;
    path += name + "/";
  }
  const std::string name(4095 - path.size() - 5, 'p');
  path += name + ".html";
  ASSERT_EQ(path.size(), 4095u);
  const int earlier = ::openat(folder, (name + ".html").c_str(), O_WRONLY | O_CREAT, 0600);
  ASSERT_EQ(::write(earlier, kEarlierPage.data(), kEarlierPage.size()),
            static_cast<ssize_t>(kEarlierPage.size()));
  ::close(earlier);
  r = run({"-q", "--widening", "--markup=classic", "-o", path, "pic.bmp"});
  EXPECT_EQ(r.status, 0) << r.err;
  std::string written(page.size() + 1, '\0');
  const int fd = ::openat(folder, (name + ".html").c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  written.resize(
      static_cast<std::size_t>(std::max<ssize_t>(0, ::read(fd, written.data(), written.size()))));
  ::close(fd);
  EXPECT_EQ(written, page);
  // Only the page in the innermost folder: no temporary file beside it.
  DIR* listing = ::fdopendir(folder);
  std::vector<std::string> inside;
  while (const dirent* entry = ::readdir(listing)) {
    if (entry->d_name[0] != '.' || std::string_view(entry->d_name).size() > 2)
      inside.emplace_back(entry->d_name);
  }
  ::closedir(listing);
  EXPECT_EQ(inside, (std::vector<std::string>{name + ".html"}));
}

// A link that another user planted in a sticky folder open to all, followed by root: the system
// refuses it where fs.protected_symlinks is set, and the program must not get round that.
TEST_F(Program, ALinkTheSystemProtectsAgainstIsNotFollowed) {
  std::string setting;
  {
    std::ifstream file("/proc/sys/fs/protected_symlinks");
    std::getline(file, setting);
  }
  if (setting != "1" || ::geteuid() != 0) {
    GTEST_SKIP() << "needs root and fs.protected_symlinks=1 (here: "
                 << (setting.empty() ? "unknown" : setting)
                 << (::geteuid() == 0 ? ", root)" : ", not root)");
  }
  writeFile(dir_ / "pic.bmp", kSmall);
  fs::create_directory(dir_ / "private");
  fs::permissions(dir_ / "private", fs::perms::owner_all);
  writeFile(dir_ / "private" / "secret", kEarlierPage);
  fs::permissions(dir_ / "private" / "secret", fs::perms::owner_read | fs::perms::owner_write);
  fs::create_directory(dir_ / "shared");
  fs::permissions(dir_ / "shared", fs::perms::all | fs::perms::sticky_bit);
  fs::create_symlink(dir_ / "private" / "secret", dir_ / "shared" / "pic.html");
  ASSERT_EQ(::lchown((dir_ / "shared" / "pic.html").c_str(), 65534, 65534), 0);
  const Outcome r = run({"-q", "-o", "shared/pic.html", "pic.bmp"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "Error: can't create file shared/pic.html: Permission denied\n");
  EXPECT_EQ(readFile(dir_ / "private" / "secret"), kEarlierPage);
  struct stat st {};
  ASSERT_EQ(::stat((dir_ / "private" / "secret").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
}

// Hostile files whose cost is bounded by their page, under a limit far below what their headers
// claim: a 12-byte WebP whose RIFF header says 511 MiB is refused as the short file it is, and an
// animation of one pixel on a canvas of 16383 x 8191 is drawn holding its frame, not the canvas.
TEST_F(Program, HostileFilesRunUnderALimitFarBelowTheirClaims) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer reserves more address space than any limit here allows";
#endif
  struct Case {
    const char* name;
    Bytes bytes;
    int status;
    std::string err;
  };
  const std::vector<Case> cases = {
      {"claim.webp", Bytes{'R', 'I', 'F', 'F', 0xF0, 0xFF, 0xFF, 0x1F, 'W', 'E', 'B', 'P'}, 1,
       "Error: file claim.webp is a damaged WebP picture: the file is shorter than its RIFF "
       "header says\n"},
      {"canvas.webp", test::makeWebpAnimation(16383, 8191, 0, 0, 1, 1, {1, 2, 3, 255}, true), 0,
       ""},
  };
  for (const Case& c : cases) {
    writeFile(dir_ / c.name, c.bytes);
    const Outcome r = run({"-q", "-w", "80", c.name}, "", [] {
      const rlimit limit{rlim_t{64} << 20, rlim_t{64} << 20};
      ::setrlimit(RLIMIT_AS, &limit);
    });
    EXPECT_EQ(r.status, c.status) << c.name;
    EXPECT_EQ(r.err, c.err) << c.name;
  }
}

// Under any limit on its memory the run gives the whole page or ends with one line and status
// 1, the earlier page kept and nothing left behind; it never aborts. Limits too low for the
// system to load the program at all end before it starts (status 127, the loader's words).
TEST_F(Program, AMemoryLimitEndsTheRunCleanly) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer reserves more address space than any limit here allows";
#endif
  // A BMP, and pictures whose libraries allocate as they decode: an interlaced PNG and a
  // progressive JPEG, both held whole. Each is named pic.bmp: the content decides the format.
  std::vector<std::uint8_t> samples(std::size_t{3000} * 20 * 3);
  for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<std::uint8_t>(i * 7);
  test::PngSpec png{2, 8, 3000, 20};
  png.samples.assign(samples.begin(), samples.end());
  png.interlaced = true;
  const std::vector<std::pair<const char*, Bytes>> pictures = {
      {"BMP", makeBmp({.rows = test::randomRows(3000, 20, 24)})},
      {"PNG", test::makePng(png)},
      {"JPEG", test::makeJpeg(3000, 20, 3, samples, {}, true)},
  };
  for (const auto& entry : pictures) {
    const char* const format = entry.first;
    const Bytes& picture = entry.second;
    int outOfMemory = 0;
    int whole = 0;
    for (const bool fitted : {false, true}) {
      const std::vector<std::string> args =
          fitted ? std::vector<std::string>{"-q", "-w", "7", "pic.bmp"}
                 : std::vector<std::string>{"-q", "pic.bmp"};
      fs::remove_all(dir_);
      fs::create_directory(dir_);
      writeFile(dir_ / "pic.bmp", picture);
      const std::string page = [&] {
        EXPECT_EQ(run(args).status, 0) << format;
        return readFile(dir_ / "pic.html");
      }();
      // Steps of 64 KiB: the limits that the runtime barely starts in are a band of about that.
      for (rlim_t kib = 2048; kib <= rlim_t{16} * 1024; kib += 64) {
        writeFile(dir_ / "pic.html", kEarlierPage);
        const Outcome r = run(args, "", [kib] {
          const rlimit limit{kib * 1024, kib * 1024};
          ::setrlimit(RLIMIT_AS, &limit);
        });
        const std::string label =
            std::string(format) + ", " + std::to_string(kib) + " KiB" + (fitted ? ", fitted" : "");
        EXPECT_EQ(names(), kPictureAndPage) << label;
        // Below a limit the system's loader cannot start the program at all: it fails on the
        // libraries or on the first thread's storage, as its own error, before main().
        if (r.status == 127 &&
            (r.err.find("error while loading shared libraries") != std::string::npos ||
             r.err.find("cannot allocate TLS data structures") != std::string::npos)) {
          continue;
        }
        if (r.status == 0) {
          ++whole;
          EXPECT_EQ(readFile(dir_ / "pic.html"), page) << label;
          continue;
        }
        ++outOfMemory;
        EXPECT_EQ(r.status, 1) << label;
        // Memory that runs out is said as such, not as a damaged picture.
        EXPECT_EQ(r.err, "quorvel: out of memory\n") << label;
        EXPECT_EQ(readFile(dir_ / "pic.html"), kEarlierPage) << label;
      }
    }
    // Both endings were seen, so the limits went through the run, not only round it.
    EXPECT_GT(outOfMemory, 0) << format;
    EXPECT_GT(whole, 0) << format;
  }
}

}  // namespace
}  // namespace quorvel
