// The built program, run as a user would: in a folder of its own, with no terminal.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>

#include "bmp_builder.h"
#include "picture_writers.h"
#include "program_runner.h"

namespace quorvel {
namespace {

using test::Outcome;
using test::PrintTo;
using test::Program;

namespace fs = std::filesystem;
using test::BmpSpec;
using test::makeBmp;
using test::readFile;
using test::writeFile;

// Neither question ends in a line break and piped input is not echoed, so in the captured output
// the second question, or the text of success(), follows directly.
constexpr const char* kAskName = "Please enter source file name (don't forget to add the BMP ext):";
constexpr const char* kAskWidening =
    "Do you want to use Widening option (two digits per pixel) (y/n):";
const std::string kBanner = "\nQuorVel Version 0.77b\n\n";

// The page is named as the program prints it, with the folder given on the command line. The
// banner closes the output, so a test that compares with this also proves that nothing follows it.
std::string success(const std::string& page) {
  return "\nHTML generated successfully\nTake a look at: " + page + "\n\n" + kBanner;
}

// Two white pixels take 6 bytes, padded to a row of 8; with 54 bytes of headers the file has 62.
// pageOfWhitePair spells out that size, the width, the height and the depth, so a change here
// needs one there.
const BmpSpec kWhitePair = {.bitsPerPixel = 24, .rows = {{0xFFFFFF, 0xFFFFFF}}};

// `number` is the text drawn for one pixel and appears twice, once per pixel. Both pixels share a
// single font tag because their colour is the same. `path` must be the argument exactly as the
// program got it, since the page repeats it in the title and in the file information.
std::string pageOfWhitePair(const std::string& path, const char* number) {
  return "<html>\r\n<head><title>" + path +
         "</title></head>\r\n<body bgcolor=000000><font size = 1><font color=0><br>\r\n"
         "</font><font color=ffffff>" +
         number + number +
         "</font>\r\n\r\n\r\n<br><br><font color = \"blue\">Automaticly generated with Quorvel "
         "ver. "
         "0.77b </font><br>\r\n<font color=\"D7D7D7\"><br>Original file information:<br>\r\n"
         "File name: " +
         path + " Size: 62 bytes Width - 2, Height - 1 Bits per pixel: 24 </font></body>";
}

// With no style after the name, each pixel is drawn with two digits, the same page that answering
// y to the widening question gives.
TEST_F(Program, ConvertsThePictureNamedOnTheCommandLine) {
  writeFile(dir_ / "pic.bmp", makeBmp(kWhitePair));
  const Outcome r = run({"pic.bmp"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, success("pic.html"));
  EXPECT_EQ(readFile(dir_ / "pic.html"), pageOfWhitePair("pic.bmp", "15"));
}

// The page's name ends at the first dot of the file name, not of the whole path:
// sub.dir/my.pic.bmp gives sub.dir/my.html, and the dot in the folder's name does not count.
TEST_F(Program, WritesThePageBesideAPictureInAnotherFolder) {
  fs::create_directory(dir_ / "sub.dir");
  writeFile(dir_ / "sub.dir" / "my.pic.bmp", makeBmp(kWhitePair));
  // Cutting the whole path at its first dot would give sub.html, so a file waits there to show
  // such a mistake.
  writeFile(dir_ / "sub.html", std::string("someone else's"));
  const Outcome r = run({"sub.dir/my.pic.bmp", "black"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, success("sub.dir/my.html"));
  EXPECT_EQ(readFile(dir_ / "sub.dir" / "my.html"), pageOfWhitePair("sub.dir/my.pic.bmp", "5"));
  EXPECT_EQ(readFile(dir_ / "sub.html"), "someone else's");
}

TEST_F(Program, ReplacesAnEarlierPage) {
  writeFile(dir_ / "pic.bmp", makeBmp(kWhitePair));
  // The old page is far longer than the new one, so any tail left from it would make the
  // comparison fail.
  writeFile(dir_ / "pic.html", std::string(100000, 'x'));
  EXPECT_EQ(run({"pic.bmp"}).status, 0);
  EXPECT_EQ(readFile(dir_ / "pic.html"), pageOfWhitePair("pic.bmp", "15"));
}

// `input` is the whole of standard input, after which the program meets its end. `name` becomes
// part of the test's name, so it has to be unique and hold only letters, digits and underscores.
struct QuestionCase {
  const char* name;
  const char* input;
  bool widened;
};

// Program already derives from testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second testing::Test base.
class Questions : public Program, public testing::WithParamInterface<QuestionCase> {};

TEST_P(Questions, AskForTheNameAndTheWidening) {
  writeFile(dir_ / "pic.bmp", makeBmp(kWhitePair));
  const Outcome r = run({}, GetParam().input);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, std::string(kAskName) + kAskWidening + success("pic.html"));
  EXPECT_EQ(readFile(dir_ / "pic.html"),
            pageOfWhitePair("pic.bmp", GetParam().widened ? "15" : "5"));
}

// The name is the first word, after any white space, and the rest of its line is dropped. The
// answer is then taken from the next line alone: in "pic.bmp\n\ny\n" that line is empty, which
// means no, and the y after it has no effect. In "pic.bmp y\n" the y goes with the name's line,
// and the end of input also means no.
INSTANTIATE_TEST_SUITE_P(
    Answers, Questions,
    testing::Values(QuestionCase{"NameThenY", "pic.bmp\ny\n", true},
                    QuestionCase{"CapitalY", "pic.bmp\nY\n", true},
                    QuestionCase{"YesCountsAsY", "pic.bmp\nyes\n", true},
                    QuestionCase{"EmptyLinesBeforeTheName", "\n\n \t\npic.bmp\ny\n", true},
                    QuestionCase{"No", "pic.bmp\nn\n", false},
                    QuestionCase{"JustEnter", "pic.bmp\n\ny\n", false},
                    QuestionCase{"AnswerOnTheNameLineIsDropped", "pic.bmp y\n", false},
                    QuestionCase{"SecondQuestionWaitsForANewLine", "pic.bmp y\nn\n", false},
                    QuestionCase{"InputEndsAfterTheName", "pic.bmp", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Program, HelpAndVersionAnswerAloneAndAtOnce) {
  for (const char* word : {"--help", "-h"}) {
    const Outcome r = run({word});
    EXPECT_EQ(r.status, 0);
    // Only the first line and the mention of the exit status are fixed here; the rest of the help
    // text can change without touching this test.
    EXPECT_TRUE(r.out.starts_with("Usage: quorvel PICTURE.bmp [STYLE]\n")) << r.out;
    EXPECT_NE(r.out.find("Exit status: 0"), std::string::npos);
  }
  for (const char* word : {"--version", "-V"}) {
    const Outcome r = run({word});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "QuorVel Version 0.77b\n");
  }
  EXPECT_TRUE(std::filesystem::is_empty(dir_));
}

// The argument starts with a dot and not a dash, so it is taken as a picture. The file name itself
// has no dot, so .html is added to the whole of it; the dot of "./" is not taken for the start of
// an ending.
TEST_F(Program, AFileNamedLikeAnOptionIsReachedThroughAPath) {
  writeFile(dir_ / "--help", makeBmp(kWhitePair));
  const Outcome r = run({"./--help"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, success("./--help.html"));
}

TEST_F(Program, EndOfInputBeforeAnyNameConvertsNothing) {
  // A page made from an empty name would be called .html, so an old file of that name shows
  // whether anything was written.
  writeFile(dir_ / ".html", std::string("old"));
  for (const char* input : {"", " \n\n\t"}) {
    const Outcome r = run({}, input);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, std::string(kAskName) + "\nError: no file name given\n");
  }
  EXPECT_EQ(readFile(dir_ / ".html"), "old");
}

// The program may exit with most of the million bytes unread. The writing thread's call then fails
// with a broken pipe, which does not end the test process because start() ignores SIGPIPE.
TEST_F(Program, ATypedNameHasALimit) {
  // Input that never ends in white space, as from /dev/zero, is not read past the limit.
  Outcome r = run({}, std::string(1'000'000, 'a'));
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, std::string(kAskName) + "\nError: the file name is longer than 4096 bytes\n");
  // 4096 bytes are still a name.
  r = run({}, std::string(4096, 'a') + "\nn\n");
  // A name of exactly 4096 bytes passes the length check and fails only when the file is opened.
  // That happens after the second question, which is why both questions come before the error.
  EXPECT_EQ(r.out, std::string(kAskName) + kAskWidening + "Error: can't find file " +
                       std::string(4096, 'a') + " or file cannot be read\n");
  EXPECT_TRUE(std::filesystem::is_empty(dir_));
}

TEST_F(Program, MessagesShowControlCharactersEscaped) {
  writeFile(dir_ / "Ünïcødé.bmp", makeBmp(kWhitePair));
  EXPECT_EQ(run({"Ünïcødé.bmp"}).out, success("Ünïcødé.html"));
  // The literal is split because a hex escape takes every hex digit that follows: "\x07b" would be
  // the single character 0x7B. Printed raw, these bytes would set a terminal's window title; the
  // message must show them as text, while the accented letters above pass unchanged.
  EXPECT_EQ(run({"a\x1b]0;owned\x07"
                 "b.bmp"})
                .out,
            "Error: can't find file a\\x1b]0;owned\\x07b.bmp or file cannot be read\n");
}

// `setUp` fills the folder before the run, and `message` is the whole of standard output. A case
// whose page is not a plain pic.html needs a `check` of its own.
struct RefusalCase {
  const char* name;
  std::function<void(const fs::path&)> setUp;
  std::vector<std::string> args;
  std::string message;
  // Checks that nothing was written; by default, that pic.html, made before the run, is unchanged.
  std::function<void(const fs::path&)> check = {};
};

class Refusals : public Program, public testing::WithParamInterface<RefusalCase> {};

const std::string kOldPage = "an earlier page\n";

TEST_P(Refusals, ReportAndLeaveEveryFileAsItWas) {
  const RefusalCase& c = GetParam();
  c.setUp(dir_);
  // Cases with their own check may have made pic.html a link to the source. Writing the old page
  // then would go through the link and destroy the source before the program even starts.
  if (!c.check) writeFile(dir_ / "pic.html", kOldPage);
  const Outcome r = run(c.args);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, c.message);
  if (c.check) {
    c.check(dir_);
  } else {
    EXPECT_EQ(readFile(dir_ / "pic.html"), kOldPage);
  }
}

const BmpSpec k24Bit = {.bitsPerPixel = 24, .rows = {{1, 2, 3}, {4, 5, 6}}};
// Globals of one source file are initialised in the order they are defined, so this has to stay
// below k24Bit.
const test::Bytes kSource = makeBmp(k24Bit);

// Comparing the full contents also catches a source that was emptied by being opened for writing.
void sourceUnchanged(const fs::path& file) {
  EXPECT_EQ(readFile(file), std::string(kSource.begin(), kSource.end()));
}

INSTANTIATE_TEST_SUITE_P(
    Table, Refusals,
    testing::Values(RefusalCase{"MissingFile",
                                [](const fs::path&) {},
                                {"pic.bmp"},
                                "Error: can't find file pic.bmp or file cannot be read\n"},
                    RefusalCase{"Folder",
                                [](const fs::path& d) { fs::create_directory(d / "pic.bmp"); },
                                {"pic.bmp"},
                                "Error: can't find file pic.bmp or file cannot be read\n"},
                    RefusalCase{"EmptyPath",
                                [](const fs::path&) {},
                                {""},
                                "Error: can't find file  or file cannot be read\n"},
                    // Every refusal of the file's contents takes this one way through the program;
                    // the contents themselves are in refusal_test.cpp.
                    RefusalCase{"DamagedFile",
                                [](const fs::path& d) {
                                  // Each row has 9 pixel bytes and 3 of padding. The last stored
                                  // row may lack its padding, so cutting 3 bytes would still
                                  // convert; the fourth takes a pixel byte and makes the file
                                  // truncated.
                                  writeFile(d / "pic.bmp",
                                            test::cutTo(kSource, kSource.size() - 4));
                                },
                                {"pic.bmp"},
                                "Error: file pic.bmp is truncated\n"},
                    RefusalCase{"PageIsTheSource",
                                [](const fs::path& d) { writeFile(d / "x.html", kSource); },
                                {"x.html"},
                                "Error: the page x.html would overwrite the source file\n",
                                [](const fs::path& d) { sourceUnchanged(d / "x.html"); }},
                    RefusalCase{"PageIsAHardLinkToTheSource",
                                [](const fs::path& d) {
                                  // Both names lead to the same file though the paths differ, so
                                  // comparing the names alone would not reveal that the page is
                                  // the source.
                                  writeFile(d / "pic", kSource);
                                  fs::create_hard_link(d / "pic", d / "pic.html");
                                },
                                {"pic"},
                                "Error: the page pic.html would overwrite the source file\n",
                                [](const fs::path& d) { sourceUnchanged(d / "pic"); }},
                    RefusalCase{"PageIsASymlinkToTheSource",
                                [](const fs::path& d) {
                                  // The link's target is relative and is resolved from the link's
                                  // own folder. Opening pic.html for writing would follow it to
                                  // the source.
                                  writeFile(d / "pic", kSource);
                                  fs::create_symlink("pic", d / "pic.html");
                                },
                                {"./pic"},
                                "Error: the page ./pic.html would overwrite the source file\n",
                                [](const fs::path& d) { sourceUnchanged(d / "pic"); }}),
    // Page names of other kinds (folders, devices, links) are in replace_test.cpp.
    [](const auto& info) { return std::string(info.param.name); });

// The first command a person types, in each format and either command line: the page it gives,
// named by that command line's rule. A BMP keeps its classic page in the classic command line;
// every photo, and every picture of the option command line, gets the filled styled page.
TEST_F(Program, TheFirstCommandsGiveTheirPages) {
  // One row of two pixels, three samples each: red, then blue.
  const std::vector<std::uint8_t> rgb = {255, 0, 0, 0, 0, 255};
  const std::vector<std::pair<std::string, test::Bytes>> pictures = {
      {"bmp", makeBmp(kWhitePair)},
      {"png", test::makePng(
                  {.colourType = 2, .width = 2, .height = 1, .samples = {255, 0, 0, 0, 0, 255}})},
      {"jpg", test::makeJpeg(2, 1, 3, rgb)},
      {"gif",
       test::makeGif(2, 1, {0xFF0000, 0x0000FF}, {{.width = 2, .height = 1, .indices = {0, 1}}})},
      {"webp", test::makeWebp(2, 1, {{0, 0, 255, 255, 255, 0, 0, 255}}, false)},
  };
  for (const auto& [extension, bytes] : pictures) {
    // Two dots in the name make the two naming rules give different pages: my.html and
    // my.photo.html.
    const std::string picture = "my.photo." + extension;
    writeFile(dir_ / picture, bytes);
    // The classic command line names the page up to the first dot, the options up to the last.
    for (const bool classic : {true, false}) {
      const std::string page = classic ? "my.html" : "my.photo.html";
      const Outcome r = classic ? run({picture}) : run({"-q", picture});
      const std::string label = (classic ? "quorvel " : "quorvel -q ") + picture;
      EXPECT_EQ(r.status, 0) << label << r.out << r.err;
      EXPECT_EQ(r.err, "") << label;
      // With -q a successful run prints nothing at all, while the classic command line still
      // reports the page.
      EXPECT_EQ(r.out, classic ? success(page) : "") << label;
      const std::string written = readFile(dir_ / page);
      if (classic && extension == "bmp") {
        EXPECT_EQ(written, pageOfWhitePair(picture, "15")) << label;
      } else {
        EXPECT_TRUE(written.starts_with("<!DOCTYPE html>")) << label;
        EXPECT_NE(written.find("<div class=\"d\""), std::string::npos) << label << ": not filled";
        EXPECT_NE(written.find("<title>" + picture + "</title>"), std::string::npos) << label;
      }
      // The classic page is my.html for all the formats, so one left behind could be read as the
      // next picture's result.
      std::filesystem::remove(dir_ / page);
    }
  }
}

// A damaged photo, in the classic command line: the option command line's words, naming the
// file, and nothing written.
TEST_F(Program, AClassicDamagedPhotoIsReportedAsTheOptionsReportIt) {
  // The segment after the JPEG start marker gives its length as 0x0010, 16 bytes counting the
  // length itself, but only 6 of them are there.
  writeFile(dir_ / "cut.jpg", test::Bytes{0xFF, 0xD8, 0xFF, 0xE0, 0, 0x10, 'J', 'F', 'I', 'F'});
  const Outcome r = run({"cut.jpg"});
  EXPECT_EQ(r.status, 1);
  // The reason after the colon is left open; only the wording up to it is fixed.
  EXPECT_TRUE(r.out.starts_with("Error: file cut.jpg is a damaged JPEG picture: ")) << r.out;
  EXPECT_FALSE(std::filesystem::exists(dir_ / "cut.html"));
}

}  // namespace
}  // namespace quorvel
