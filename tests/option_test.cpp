// The option grammar through the built program: page names, the standard streams, several
// pictures, usage errors, and no key wait.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <sys/resource.h>

#include <csignal>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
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
using test::Program;
using test::readFile;
using test::writeFile;

const Bytes kPicture = makeBmp({.rows = {{0xFFFFFF, 0x123456}, {0, 7}}});

std::string success(const std::string& page) {
  return "\nHTML generated successfully\nTake a look at: " + page + "\n\n";
}

class Options : public Program {
 protected:
  // The program run in the foreground of a pseudo-terminal of `size` (the system's default where
  // none is given), in the test's folder: what it wrote there, once it has ended well.
  std::string inTerminal(const std::vector<std::string>& args, winsize* size = nullptr) {
    int master = -1;
    const pid_t pid = ::forkpty(&master, nullptr, nullptr, size);
    if (pid == 0) {
      ::alarm(10);
      if (::chdir(dir_.c_str()) != 0) ::_exit(127);
      std::vector<char*> argv = {const_cast<char*>(QUORVEL_EXE)};
      for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
      argv.push_back(nullptr);
      ::execv(QUORVEL_EXE, argv.data());
      ::_exit(127);
    }
    std::string seen = test::readAll(master);
    ::close(master);
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << seen;
    return seen;
  }
  // The page of kPicture: the classic command line's (its style word "b" is the same black, one
  // digit a pixel), with the picture named as the page shows it.
  std::string expectedPage(const std::string& shownName, bool widened) {
    std::string page =
        pageOf(kPicture, widened ? std::vector<std::string>{} : std::vector<std::string>{"b"});
    for (std::size_t at = page.find("pic.bmp"); at != std::string::npos;
         at = page.find("pic.bmp", at + shownName.size())) {
      page.replace(at, 7, shownName);
    }
    return page;
  }
};

TEST_F(Options, OutputNamesThePage) {
  writeFile(dir_ / "my.photo.bmp", kPicture);
  Outcome r = run({"--no-widening", "--markup=classic", "-o", "out.html", "my.photo.bmp"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, success("out.html"));
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(readFile(dir_ / "out.html"), expectedPage("my.photo.bmp", false));
  // Without -o: the last extension replaced.
  r = run({"-q", "--markup=classic", "my.photo.bmp"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(readFile(dir_ / "my.photo.html"), expectedPage("my.photo.bmp", true));
  // Made safe on the disk first: the same page, over the earlier one.
  r = run({"-q", "--sync", "--markup=classic", "my.photo.bmp"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(readFile(dir_ / "my.photo.html"), expectedPage("my.photo.bmp", true));
  EXPECT_EQ(names(), (std::vector<std::string>{"my.photo.bmp", "my.photo.html", "out.html"}));
}

TEST_F(Options, PagesGoToStandardOutput) {
  writeFile(dir_ / "pic.bmp", kPicture);
  Outcome r = run({"--markup=classic", "-o", "-", "pic.bmp"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, expectedPage("pic.bmp", true));
  EXPECT_EQ(r.err, success("stdout"));
  // A picture from a pipe, its page to standard output.
  r = run({"--markup=classic", "-"}, std::string(kPicture.begin(), kPicture.end()));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, expectedPage("stdin", true));
  // Standard input that is a file, read where it is.
  r = run({"-q", "--markup=classic", "-", "-o", "from-file.html"}, "", [this] {
    const int fd = ::open((dir_ / "pic.bmp").c_str(), O_RDONLY);
    ::dup2(fd, 0);
  });
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(readFile(dir_ / "from-file.html"), expectedPage("stdin", true));
  EXPECT_EQ(names(), (std::vector<std::string>{"from-file.html", "pic.bmp"}));
}

// Standard input is read as far as the picture goes, never to its end: what follows the picture
// is left unread, and a stream that is no picture is refused after its first bytes.
// A photo's size from standard input is its bytes up to its end, whatever follows it: the JPEG
// library reads ahead of where the picture ends.
TEST_F(Options, StandardInputsSizeIsThePicturesOwn) {
  const Bytes jpeg = test::makeJpeg(4, 2, 3, std::vector<std::uint8_t>(24, 99));
  std::string input(jpeg.begin(), jpeg.end());
  input += std::string(200000, 'x');
  const Outcome r = run({"-q", "-"}, input);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("Size: " + std::to_string(jpeg.size()) + " bytes "), std::string::npos);
}

TEST_F(Options, StandardInputIsReadAsFarAsThePictureGoes) {
  // Standard input from a process that writes `head` and then zeros for ever.
  const auto endless = [](const Bytes& head) {
    return [head] {
      int pipe[2];
      if (::pipe(pipe) != 0) ::_exit(125);
      if (::fork() == 0) {
        ::close(pipe[0]);
        const std::vector<char> zeros(65536);
        bool open = ::write(pipe[1], head.data(), head.size()) >= 0;
        // Ends once the program closes the pipe (a failed write, or SIGPIPE) or by its alarm.
        while (open) open = ::write(pipe[1], zeros.data(), zeros.size()) > 0;
        ::_exit(0);
      }
      ::dup2(pipe[0], 0);
      ::close(pipe[0]);
      ::close(pipe[1]);
    };
  };
  Outcome r = run({"--markup=classic", "-"}, "", endless(kPicture));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, expectedPage("stdin", true));
  // A bottom-up picture whose rows the walk takes from the end of what was read.
  const Bytes rle = test::makeRle({{1, 2}, {2, 1}}, 8, {0, 0x112233, 0x445566});
  writeFile(dir_ / "rle.bmp", rle);
  std::string rlePage = run({"-o", "-", "rle.bmp"}).out;
  for (std::size_t at = rlePage.find("rle.bmp"); at != std::string::npos;
       at = rlePage.find("rle.bmp")) {
    rlePage.replace(at, 7, "stdin");
  }
  r = run({"-o", "-", "-"}, "", endless(rle));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, rlePage);
  r = run({"-"}, "", endless({}));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(
      r.err,
      "Error: file - is not a picture this program reads (BMP, PNG, JPEG, GIF, WebP, TIFF, HEIF, "
      "AVIF or JPEG XL)\n");
  r = run({"-"}, "", endless({'B', 'M'}));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "Error: file - has an unsupported BMP header size 0\n");
}

TEST_F(Options, StandardInputThatCannotBeStoredSaysSo) {
  const std::string picture(kPicture.begin(), kPicture.end());
  Outcome r = run({"-q", "-"}, picture, [] { ::setenv("TMPDIR", "/nonexistent", 1); });
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "Error: standard input could not be stored: No such file or directory\n");
  // The copy stops part way: a limit on the size of files, whose signal is ignored.
  const Bytes big = makeBmp({.rows = test::randomRows(100, 100, 24)});
  r = run({"-q", "-o", "/dev/null", "-"}, std::string(big.begin(), big.end()), [] {
    const rlimit limit{4096, 4096};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    ::signal(SIGXFSZ, SIG_IGN);
  });
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "Error: standard input could not be stored: File too large\n");
}

TEST_F(Options, EachPictureIsConvertedAndEachFailureReported) {
  writeFile(dir_ / "a.bmp", kPicture);
  writeFile(dir_ / "c.bmp", kPicture);
  // The same page by another spelling, and through a link to its folder.
  std::filesystem::create_directory_symlink(".", dir_ / "here");
  const Outcome r = run({"--widening", "a.bmp", "missing.bmp", "c.bmp", "./a.bmp",
                         (dir_ / "a.bmp").string(), "here/c.bmp"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, success("a.html") + success("c.html"));
  EXPECT_EQ(r.err,
            "Error: can't find file missing.bmp or file cannot be read: No such file or "
            "directory\n"
            "Error: the page ./a.html was already written by this run\n"
            "Error: the page " +
                (dir_ / "a.html").string() +
                " was already written by this run\n"
                "Error: the page here/c.html was already written by this run\n");
  EXPECT_EQ(names(), (std::vector<std::string>{"a.bmp", "a.html", "c.bmp", "c.html", "here"}));
}

// Pictures converted on several workers give what a run of one gives: the same messages, notes
// and success lines in the pictures' order, the same status, and the same pages. Pictures whose
// pages are one file are converted one after the other, the later one refused as before.
TEST_F(Options, JobsGiveWhatARunOfOneGives) {
  const std::vector<std::uint32_t> palette = {0x000000, 0xFFFFFF};
  const test::GifFrame frame{0, 0, 2, 1, {0, 1}};
  test::PngSpec png{2, 8, 3, 2};
  png.samples.assign(std::size_t{3} * 2 * 3, 200);
  const Bytes goodPng = test::makePng(png);
  std::vector<std::pair<std::string, Bytes>> pictures;
  for (int i = 0; i < 12; ++i) {
    std::string name = std::to_string(i);
    name.insert(0, 1, 'p');
    name.append(".bmp");
    pictures.emplace_back(name, makeBmp({.rows = test::randomRows(40 + 7 * i, 30, 24)}));
  }
  pictures.emplace_back("anim.gif", test::makeGif(2, 1, palette, {frame, frame, frame}));
  pictures.emplace_back("cut.png", test::cutTo(goodPng, goodPng.size() - 20));
  pictures.emplace_back("p3.png", goodPng);  // p3.html, as p3.bmp's
  std::vector<std::string> args = {"--no-fill"};
  for (const auto& [name, bytes] : pictures) args.push_back(name);
  args.insert(args.begin() + 5, "missing.bmp");
  args.emplace_back("./p5.bmp");
  std::optional<Outcome> first;
  std::map<std::string, std::string> firstPages;
  for (const char* jobs : {"-j1", "-j3", "-j0", "--jobs=16"}) {
    fs::remove_all(dir_);
    fs::create_directory(dir_);
    for (const auto& [name, bytes] : pictures) writeFile(dir_ / name, bytes);
    std::vector<std::string> withJobs = args;
    withJobs.insert(withJobs.begin(), jobs);
    const Outcome r = run(withJobs);
    std::map<std::string, std::string> pages;
    for (const std::string& name : names()) {
      if (name.ends_with(".html")) pages[name] = readFile(dir_ / name);
    }
    if (!first) {
      EXPECT_EQ(r.status, 1);
      EXPECT_NE(r.err.find("the page ./p5.html was already written"), std::string::npos);
      EXPECT_NE(r.err.find("the page p3.html was already written"), std::string::npos);
      EXPECT_EQ(pages.size(), 13u);
      first = r;
      firstPages = pages;
      continue;
    }
    EXPECT_EQ(r.status, first->status) << jobs;
    EXPECT_EQ(r.out, first->out) << jobs;
    EXPECT_EQ(r.err, first->err) << jobs;
    // Page by page: a page of another picture under this name shows as such.
    EXPECT_EQ(pages.size(), firstPages.size()) << jobs;
    for (const auto& [name, page] : firstPages)
      EXPECT_TRUE(pages[name] == page) << jobs << " " << name;
  }
}

// The option grammar names the file in every refusal, where the classic texts name none.
TEST_F(Options, RefusalsNameTheirFile) {
  struct Case {
    const char* name;
    Bytes picture;
    std::string message;
  };
  const std::vector<Case> cases = {
      {"JpegInside", makeBmp({.bitsPerPixel = 24, .rows = {{1}}, .compression = 4}),
       "Error: file pic.bmp uses compression 4, which this program cannot read\n"},
      {"Depth", test::withField(makeBmp({.rows = {{1}}}), test::kBiBitCount, 7),
       "Error: file pic.bmp has 7 bits per pixel, which this program cannot read\n"},
      {"HeaderSize", test::withField(makeBmp({.rows = {{1}}}), test::kBiSize, 20),
       "Error: file pic.bmp has an unsupported BMP header size 20\n"},
      {"Size", test::withField(makeBmp({.rows = {{1}}}), test::kBiWidth, 0xFFFFFFFF),
       "Error: file pic.bmp has an invalid picture size -1 x 1\n"},
      {"AlphaMask",
       makeBmp({.bitsPerPixel = 16,
                .rows = {{1}},
                .compression = 6,
                .masks = {0x7C00, 0x03E0, 0x001F, 0x8001}}),
       "Error: file pic.bmp has bit-field masks that cannot be drawn: red 0x00007c00, green "
       "0x000003e0, blue 0x0000001f, alpha 0x00008001 (each must be one run of bits inside the "
       "pixel, apart from the others)\n"},
  };
  for (const Case& c : cases) {
    writeFile(dir_ / "pic.bmp", c.picture);
    const Outcome r = run({"-q", "pic.bmp"});
    EXPECT_EQ(r.status, 1) << c.name;
    EXPECT_EQ(r.err, c.message) << c.name;
  }
}

// What the option command line reads beyond the classic one, which refuses it as before.
TEST_F(Options, ReadsRleAndBitFieldPictures) {
  const std::vector<std::uint32_t> palette = {0, 0x112233, 0x445566};
  writeFile(dir_ / "rle8.bmp", test::makeRle({{1, 1, 2}}, 8, palette));
  writeFile(dir_ / "rle4.bmp", test::makeRle({{2, 1, 1}}, 4, palette));
  writeFile(dir_ / "565.bmp", makeBmp({.bitsPerPixel = 16,
                                       .rows = {{0xF800, 0x001F}},
                                       .compression = 3,
                                       .masks = {0xF800, 0x07E0, 0x001F}}));
  writeFile(dir_ / "argb.bmp",
            makeBmp({.bitsPerPixel = 32,
                     .rows = {{0x80FF0000, 0x80FF0000}},
                     .infoSize = 108,
                     .compression = 3,
                     .masks = {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000}}));
  const Outcome r = run(
      {"-q", "--no-widening", "--markup=classic", "rle8.bmp", "rle4.bmp", "565.bmp", "argb.bmp"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  const auto hasBody = [&](const char* page, const std::string& rows) {
    EXPECT_NE(readFile(dir_ / page).find("<font color=0><br>\r\n" + rows + "</font>\r\n"),
              std::string::npos)
        << page;
  };
  hasBody("rle8.html", "</font><font color=112233>11</font><font color=445566>2");
  hasBody("rle4.html", "</font><font color=445566>2</font><font color=112233>11");
  // The digit is the stored word's: 0xF800 is 63488, 0x001F 31.
  hasBody("565.html", "</font><font color=ff0000>8</font><font color=0000ff>1");
  // 0x80FF0000 is 2164195328; the alpha byte is no colour.
  hasBody("argb.html", "</font><font color=ff0000>88");
  // The classic command line refuses them with the compression message, and makes no page.
  fs::remove(dir_ / "rle8.html");
  const Outcome classic = run({"rle8.bmp"});
  EXPECT_EQ(classic.status, 1);
  EXPECT_NE(classic.out.find("Error: Cannot read BMPs that uses compression"), std::string::npos);
  EXPECT_FALSE(fs::exists(dir_ / "rle8.html"));
}

// A picture of another format given by mistake is named for what it is.
TEST_F(Options, APictureNotReadIsNamedAndAConversionOffered) {
  const std::string svg = "<?xml version='1.0'?>\n<svg xmlns='http://www.w3.org/2000/svg'/>\n";
  writeFile(dir_ / "scan.svg", Bytes(svg.begin(), svg.end()));
  // The page the hint makes keeps the options given, and calls the picture by its name.
  Outcome r = run({"-q", "--width=100", "--background=#336699", "--no-fill", "scan.svg"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "Error: file scan.svg is an SVG picture, which this program does not read; "
            "ImageMagick makes a BMP of it: convert 'scan.svg[0]' -compress none "
            "BMP3:'scan.bmp', or its page straight away: convert 'scan.svg[0]' BMP3:- | quorvel "
            "--no-fill --background='#336699' --width=100 --name='scan.svg' -o 'scan.html' -\n");
  r = run({"-q", "-"}, svg);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err,
            "Error: standard input is an SVG picture, which this program does not read; "
            "ImageMagick can turn it into a BMP on the way: ... | convert '-[0]' BMP3:- | quorvel "
            "-o page.html -\n");
}

// A picture from standard input is called what --name says, in the title and the file facts.
TEST_F(Options, NameCallsThePictureFromStandardInput) {
  const Bytes bmp = makeBmp({.rows = {{0x102030}}});
  const Outcome r = run({"-q", "--name=scan <1>.tiff", "-o", "page.html", "-"},
                        std::string(bmp.begin(), bmp.end()));
  EXPECT_EQ(r.status, 0) << r.err;
  const std::string page = readFile(dir_ / "page.html");
  EXPECT_NE(page.find("<title>scan &lt;1&gt;.tiff</title>"), std::string::npos);
  EXPECT_NE(page.find("File name: scan &lt;1&gt;.tiff "), std::string::npos);
}

// The picture libraries are opened as pictures need them: one that cannot be opened refuses the
// pictures that need it, in the system's words, which name its file, and no other.
TEST_F(Options, APictureWhoseLibraryCannotBeOpenedIsRefusedAlone) {
#if !defined(QUORVEL_SONAME_JPEG)
  GTEST_SKIP() << "the picture libraries are linked in";
#else
  const fs::path libraries = dir_ / "libraries";
  fs::create_directory(libraries);
  writeFile(libraries / QUORVEL_SONAME_JPEG, Bytes{'n', 'o', 't'});
  writeFile(dir_ / "photo.jpg", test::makeJpeg(4, 2, 3, std::vector<std::uint8_t>(24, 99)));
  writeFile(dir_ / "pic.bmp", makeBmp({.rows = test::randomRows(5, 3, 24)}));
  test::PngSpec png{2, 8, 2, 2};
  png.samples.assign(12, 7);
  writeFile(dir_ / "drawing.png", test::makePng(png));
  const Outcome r = run({"-q", "photo.jpg", "pic.bmp", "drawing.png"}, "",
                        [&libraries] { ::setenv("LD_LIBRARY_PATH", libraries.c_str(), 1); });
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "Error: file photo.jpg is a JPEG picture this program cannot draw: " +
                       (libraries / QUORVEL_SONAME_JPEG).string() + ": file too short\n");
  EXPECT_FALSE(fs::exists(dir_ / "photo.html"));
  EXPECT_TRUE(fs::exists(dir_ / "pic.html"));
  EXPECT_TRUE(fs::exists(dir_ / "drawing.html"));
#endif
}

// The other formats as a user meets them: from a file and from standard input alike, the frames
// of an animation noted, and a damaged picture leaving the earlier page as it was.
TEST_F(Options, OtherFormatsAreReadByTheirContent) {
  test::PngSpec spec{2, 8, 2, 2};
  spec.samples = {255, 255, 255, 0x12, 0x34, 0x56, 0, 0, 0, 0, 0, 7};
  const Bytes png = test::makePng(spec);
  // A PNG named .bmp is read as the PNG it is, and gives the page of the same pixels as a BMP.
  writeFile(dir_ / "pic.bmp", png);
  Outcome r = run({"-q", "--markup=classic", "-o", "-", "pic.bmp"});
  EXPECT_EQ(r.status, 0) << r.err;
  std::string page = r.out;
  const std::string facts = " Size: " + std::to_string(png.size()) +
                            " bytes Width - 2, Height - 2 Bits per pixel: 24 </font></body>";
  std::string bmpPage = expectedPage("pic.bmp", true);
  bmpPage.replace(bmpPage.find(" Size: "), std::string::npos, facts);
  EXPECT_EQ(page, bmpPage);
  r = run({"-q", "--markup=classic", "-"}, std::string(png.begin(), png.end()));
  EXPECT_EQ(r.status, 0) << r.err;
  std::string stdinPage = bmpPage;
  for (std::size_t at; (at = stdinPage.find("pic.bmp")) != std::string::npos;) {
    stdinPage.replace(at, 7, "stdin");
  }
  EXPECT_EQ(r.out, stdinPage);

  const std::vector<std::uint32_t> palette = {0x000000, 0xFFFFFF};
  const test::GifFrame frame{0, 0, 2, 1, {0, 1}};
  writeFile(dir_ / "anim.gif", test::makeGif(2, 1, palette, {frame, frame, frame}));
  r = run({"-q", "--first-frame", "anim.gif"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err,
            "quorvel: note: the page of anim.gif draws its first frame; 2 other frames are not "
            "drawn\n");
  // A first frame taller than its canvas: the lines below it are passed over, not decoded, and
  // the frames after it still counted.
  const test::GifFrame tall{0, 0, 2, 40, std::vector<std::uint8_t>(80, 1)};
  writeFile(dir_ / "tall.gif", test::makeGif(2, 1, palette, {tall, frame}));
  r = run({"-q", "--first-frame", "tall.gif"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err,
            "quorvel: note: the page of tall.gif draws its first frame; 1 other frame is not "
            "drawn\n");
  // Frames are counted over no more than 16 MiB, as a stream could go on for ever: the note
  // then says how many frames there are at least.
  Bytes endless = test::makeGif(2, 1, palette, {frame, frame});
  endless.pop_back();  // the trailer
  const Bytes comment = test::gifComment(std::size_t{17} << 20);
  endless.insert(endless.end(), comment.begin(), comment.end());
  endless.push_back(';');
  r = run({"-q", "--first-frame", "-"}, std::string(endless.begin(), endless.end()));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err,
            "quorvel: note: the page of stdin draws its first frame; at least 1 other frame is "
            "not drawn\n");
  // Played, the animation stops where it cannot be read on: the frame before plays alone.
  r = run({"-q", "-"}, std::string(endless.begin(), endless.end()));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err,
            "quorvel: note: the page of stdin plays its first 2 frames; what follows its frame 2 "
            "cannot be read, and is not drawn\n");
  // Past 4 million numbers in all the frames stop, with the note: 1000 x 1000 frames, each
  // changing every row, play 4 of 5.
  std::vector<test::GifFrame> large;
  for (std::uint8_t f = 0; f < 5; ++f) {
    large.push_back({0, 0, 1000, 1000, std::vector<std::uint8_t>(1000000, f % 2)});
  }
  writeFile(dir_ / "large.gif", test::makeGif(1000, 1000, palette, large));
  r = run({"-q", "-o", "/dev/null", "large.gif"});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.err.find("quorvel: note: the page of large.gif plays its first 4 frames; 1 other "
                       "frame is not drawn: past 4000000 numbers in all a page is slow to show "
                       "(a smaller --width draws more frames)\n"),
            std::string::npos)
      << r.err;
  // Without its trailer a GIF ends after its last frame, as browsers take it: no note.
  Bytes untrailed = test::makeGif(2, 1, palette, {frame, frame});
  untrailed.pop_back();
  r = run({"-q", "-o", "-", "-"}, std::string(untrailed.begin(), untrailed.end()));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_NE(r.out.find(" Frames: 2 "), std::string::npos);

  writeFile(dir_ / "cut.html", std::string("an earlier page\n"));
  writeFile(dir_ / "cut.png", test::cutTo(png, png.size() - 20));
  r = run({"-q", "cut.png"});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(r.err.starts_with("Error: file cut.png is a damaged PNG picture: ")) << r.err;
  EXPECT_EQ(readFile(dir_ / "cut.html"), "an earlier page\n");
}

TEST_F(Options, AUsageErrorConvertsNothing) {
  writeFile(dir_ / "pic.bmp", kPicture);
  writeFile(dir_ / "pic.html", std::string("an earlier page\n"));
  const Outcome r = run({"pic.bmp", "--background=red"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err,
            "quorvel: invalid background 'red' (black, white or #RRGGBB)\n"
            "Try 'quorvel --help' for more information.\n");
  EXPECT_EQ(readFile(dir_ / "pic.html"), "an earlier page\n");
  EXPECT_EQ(names(), (std::vector<std::string>{"pic.bmp", "pic.html"}));
}

TEST_F(Options, AWorkerCountIsAWholeNumber) {
  writeFile(dir_ / "pic.bmp", kPicture);
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"-jx", "x"}, {"--jobs=-1", "-1"}, {"--jobs=2x", "2x"}};
  for (const auto& [option, value] : cases) {
    const Outcome r = run({option, "pic.bmp"});
    EXPECT_EQ(r.status, 2) << option;
    const std::string expected = "quorvel: invalid number of jobs '" + value +
                                 "' (a whole number; 0 for one on each processor)\n"
                                 "Try 'quorvel --help' for more information.\n";
    EXPECT_EQ(r.err, expected) << option;
  }
  EXPECT_EQ(names(), (std::vector<std::string>{"pic.bmp"}));
}

// The picture in a terminal: the program's standard output is a pseudo-terminal of 20 x 10
// characters, whose cells are as wide as tall where it says its pixels.
TEST_F(Options, TerminalTextFitsTheTerminal) {
  writeFile(dir_ / "square.bmp", makeBmp({.rows = test::makeRows(40, 40, [](int x, int y) {
                                            return static_cast<std::uint32_t>(x * 6 << 16 | y * 6);
                                          })}));
  const auto lines = [&](unsigned xpixels, unsigned ypixels) {
    winsize size{10, 20, static_cast<unsigned short>(xpixels),
                 static_cast<unsigned short>(ypixels)};
    const std::string seen = inTerminal({"-t", "--colors=none", "square.bmp"}, &size);
    std::vector<std::string> rows;
    std::size_t at = 0;
    for (std::size_t end = seen.find("\r\n"); end != std::string::npos;
         at = end + 2, end = seen.find("\r\n", at)) {
      rows.push_back(seen.substr(at, end - at));
    }
    return rows;
  };
  // No pixels said: cells of 1:2, so 9 numbers of two digits in 9 lines (the rows less one).
  std::vector<std::string> rows = lines(0, 0);
  EXPECT_EQ(rows.size(), 9u);
  for (const std::string& row : rows) EXPECT_EQ(row.size(), 18u) << row;
  // Cells of 10 x 10 pixels: a number twice as wide as tall, 4 numbers in 8 lines.
  rows = lines(200, 100);
  EXPECT_EQ(rows.size(), 8u);
  for (const std::string& row : rows) EXPECT_EQ(row.size(), 8u) << row;
}

// An animation in a terminal plays in place: each frame drawn over the one before, the cursor
// hidden meanwhile, for as many plays as the file says; then the last frame stays and the cursor
// comes back. --first-frame, and output that is no terminal, draw the first frame alone.
TEST_F(Options, TerminalPlaysAnimations) {
  const std::vector<std::uint32_t> palette = {0x000000, 0xFFFFFF, 0xFF0000, 0x00FF00,
                                              0x0000FF, 0xFFFF00, 0x00FFFF, 0xFF00FF};
  std::vector<test::GifFrame> frames;
  for (std::uint8_t f = 0; f < 3; ++f) {
    frames.push_back({0, 0, 4, 2, std::vector<std::uint8_t>(8, f), -1, false, 2});
  }
  writeFile(dir_ / "anim.gif", test::makeGif(4, 2, palette, frames, 0, 1));
  winsize size{10, 20, 0, 0};
  const std::string frame0 = "10101010\r\n10101010\r\n";
  const auto frame = [](char digit) {
    const std::string line = std::string("1") + digit + "1" + digit + "1" + digit + "1" + digit;
    return line + "\r\n" + line + "\r\n";
  };
  const std::string up = "\x1b[2A\r";
  std::string played = frame('0') + "\x1b[?25l";
  for (int play = 0; play < 2; ++play) {
    for (const char digit : {'0', '1', '2'}) {
      if (play > 0 || digit != '0') played += up + frame(digit);
    }
  }
  played += "\x1b[?25h";
  EXPECT_EQ(inTerminal({"-t", "--colors=none", "anim.gif"}, &size), played);
  EXPECT_EQ(inTerminal({"-t", "--colors=none", "--first-frame", "anim.gif"}, &size),
            frame0 +
                "quorvel: note: the page of anim.gif draws its first frame; 2 other frames "
                "are not drawn\r\n");
  const Outcome r = run({"-t", "--colors=none", "anim.gif"});
  EXPECT_EQ(r.out, "10101010\n10101010\n");
}

// NO_COLOR means no escapes unless --colors says; COLORTERM truecolor means 24-bit ones; several
// pictures come each after its name; -o is no page of it.
TEST_F(Options, TerminalColoursNamesAndMistakes) {
  writeFile(dir_ / "pic.bmp", kPicture);
  const auto withEnvironment = [](const char* name, const char* value) {
    return [=] { ::setenv(name, value, 1); };
  };
  Outcome r = run({"-t", "pic.bmp"}, "", withEnvironment("NO_COLOR", "1"));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.find('\x1b'), std::string::npos) << r.out;
  r = run({"-t", "--colors=16", "pic.bmp"}, "", withEnvironment("NO_COLOR", "1"));
  // White cells, their digits in its shade: light grey.
  EXPECT_NE(r.out.find("\x1b[37;107m"), std::string::npos) << r.out;
  r = run({"--terminal", "pic.bmp", "pic.bmp"}, "", withEnvironment("COLORTERM", "truecolor"));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out.find("pic.bmp:\n\x1b[38;2;"), 0u) << r.out;
  EXPECT_NE(r.out.find("\x1b[0m\npic.bmp:\n"), std::string::npos) << r.out;
  EXPECT_EQ(r.err, "");
  r = run({"-t", "-o", "pic.html", "pic.bmp"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.err,
            "quorvel: --terminal writes to standard output, so takes no -o\n"
            "Try 'quorvel --help' for more information.\n");
  EXPECT_FALSE(fs::exists(dir_ / "pic.html"));
}

TEST_F(Options, OptionsNeverWaitForAKey) {
  writeFile(dir_ / "pic.bmp", kPicture);
  // In the foreground of a terminal, where the classic command line would wait.
  inTerminal({"pic.bmp", "--no-widening", "--markup=classic"});
  EXPECT_EQ(readFile(dir_ / "pic.html"), expectedPage("pic.bmp", false));
}

TEST_F(Options, WidthFitsThePage) {
  // 4 x 2 pixels to 2 numbers a line and, widened, 1 line: two boxes of 2 x 2.
  writeFile(dir_ / "pic.bmp", makeBmp({.rows = {{0x000000, 0x0000FF, 0xFF0000, 0xFF0000},
                                                {0x000002, 0x000005, 0x00FF00, 0x00FF01}}}));
  const Outcome r = run({"-q", "--markup=classic", "-w", "2", "pic.bmp"});
  EXPECT_EQ(r.status, 0);
  const std::string page = readFile(dir_ / "pic.html");
  // Blue (0 + 255 + 2 + 5) / 4 = 65.5 and red, green (255 + 255) / 4 = 127.5, rounded up.
  EXPECT_NE(page.find("<br>\r\n</font><font color=000042>16</font><font color=808000>16</font>"),
            std::string::npos)
      << page;
  EXPECT_NE(page.find("Width - 4, Height - 2 Bits per pixel: 24 "), std::string::npos);
}

TEST_F(Options, APageOfVeryManyNumbersGetsANote) {
  // 700 x 600 pixels: 420,000 numbers, more than the classic markup shows soon, far fewer than
  // the styled one.
  writeFile(dir_ / "big.bmp",
            makeBmp({.rows = test::makeRows(700, 600, [](int, int) { return 0x203040u; })}));
  const std::string note =
      "quorvel: note: the page big.html holds 420000 numbers; browsers may be slow to show it "
      "(--width fits it to fewer)\n";
  // Styled, it is fewer numbers than that markup shows soon, but many windows wide.
  EXPECT_EQ(run({"-q", "big.bmp"}).err,
            "quorvel: note: the page big.html is 7 windows wide (of 1280 pixels, at a cell of 12 "
            "pixels); --width=100 fits a photo to one, --fit-window to any window\n");
  EXPECT_EQ(run({"-q", "--fit-window", "big.bmp"}).err, "");
  EXPECT_EQ(run({"-q", "--markup=classic", "big.bmp"}).err, note);
  // The classic command line says the same on standard error, and nothing more on its output.
  const Outcome classic = run({"big.bmp"});
  EXPECT_EQ(classic.err, note);
  EXPECT_EQ(classic.out, success("big.html") + "\nQuorVel Version 0.77b\n\n");
  // Fitted to fewer, no note.
  EXPECT_EQ(run({"-q", "--markup=classic", "--width=100", "big.bmp"}).err, "");
}

TEST_F(Options, AWindowPageWhoseDigitsMostWindowsCannotDrawGetsANote) {
  // 2000 columns of two digits: a line of 2400 em, whose digits are under a pixel in windows
  // narrower than 2400 px.
  writeFile(dir_ / "wide.bmp",
            makeBmp({.rows = test::makeRows(2000, 2, [](int, int) { return 0x203040u; })}));
  EXPECT_EQ(run({"-q", "--fit-window", "wide.bmp"}).err,
            "quorvel: note: the page wide.html draws its numbers in windows at least 2400 pixels "
            "wide; narrower ones show its picture without them (--width fits it to fewer)\n");
  // Fitted to fewer numbers: no note; not fitted to the window, the page's width is the note.
  EXPECT_EQ(run({"-q", "--fit-window", "--width=1000", "wide.bmp"}).err, "");
  EXPECT_EQ(run({"-q", "wide.bmp"}).err,
            "quorvel: note: the page wide.html is 19 windows wide (of 1280 pixels, at a cell of "
            "12 pixels); --width=100 fits a photo to one, --fit-window to any window\n");
}

}  // namespace
}  // namespace quorvel
