// Damaged and hostile files through the real program: every header field at its extremes, files
// cut at every boundary, things that are not pictures. Each run must end (a watchdog kills a hang)
// with status 1, the program's message and every file as it was, or, where the field is one the
// format lets a reader ignore, with a page no larger than the file's bytes can make.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "bmp_builder.h"
#include "program_runner.h"

namespace quorvel {
namespace {

namespace fs = std::filesystem;
using test::BmpSpec;
using test::makeBmp;
using test::Outcome;
using test::PrintTo;
using Bytes = std::vector<std::uint8_t>;

const Bytes k24 = makeBmp({.bitsPerPixel = 24, .rows = {{1, 2, 3}, {4, 5, 6}}});  // 78 bytes
const Bytes k8 = [] {
  std::vector<std::uint32_t> table(256);
  for (std::uint32_t i = 0; i < 256; ++i) table[i] = i * 0x010101u;
  return makeBmp({.bitsPerPixel = 8, .rows = {{1, 2, 3}, {4, 5, 6}}, .palette = table});
}();  // 14 + 40 + 1024 + 8 = 1086 bytes

Bytes with32(Bytes bytes, std::size_t at, std::uint32_t value) {
  test::put32(bytes, at, value);
  return bytes;
}
Bytes with16(Bytes bytes, std::size_t at, std::uint16_t value) {
  test::put16(bytes, at, value);
  return bytes;
}
Bytes cut(Bytes bytes, std::size_t size) {
  bytes.resize(size);
  return bytes;
}

const std::string kTruncated = "Error: file pic.bmp is truncated\n";
const std::string kDrawn = "";  // the run succeeds: the field does not matter to the rows
const std::string kOldPage = "an earlier page\n";

std::string invalidSize(std::int64_t width, std::int64_t height) {
  return "Error: invalid picture size " + std::to_string(width) + " x " + std::to_string(height) +
         "\n";
}
std::string inHeaders(std::uint32_t offset) {
  return "Error: file pic.bmp is damaged: its pixels start at " + std::to_string(offset) +
         ", inside its headers\n";
}
std::string depth(int bits) {
  return "Error: program canno't read " + std::to_string(bits) + "-bpp pictures.\n";
}
std::string headerSize(std::uint32_t size) {
  return "Error: unsupported BMP header size " + std::to_string(size) + "\n";
}
const std::string kCompressed = "Error: Cannot read BMPs that uses compression";

struct DamageCase {
  std::string name;
  Bytes file;
  std::string message;  // kDrawn for a successful run
};

class Damaged : public test::Program, public testing::WithParamInterface<DamageCase> {};

TEST_P(Damaged, EndsWithItsMessageOrABoundedPage) {
  const DamageCase& c = GetParam();
  test::writeFile(dir_ / "pic.bmp", c.file);
  test::writeFile(dir_ / "pic.html", kOldPage);
  const Outcome r = run({"pic.bmp"});
  EXPECT_EQ(test::readFile(dir_ / "pic.bmp"), std::string(c.file.begin(), c.file.end()));
  if (c.message == kDrawn) {
    EXPECT_EQ(r.status, 0) << r.out;
    const std::string page = test::readFile(dir_ / "pic.html");
    EXPECT_TRUE(page.starts_with("<html>") && page.ends_with("</body>"));
    EXPECT_LE(page.size(), 1024 + 230 * c.file.size());
  } else {
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, c.message);
    EXPECT_EQ(test::readFile(dir_ / "pic.html"), kOldPage);
  }
}

std::vector<DamageCase> damageCases() {
  std::vector<DamageCase> cases;
  const std::vector<std::pair<const char*, std::uint32_t>> extremes32 = {{"0", 0},
                                                                         {"1", 1},
                                                                         {"7FFFFFFF", 0x7FFFFFFF},
                                                                         {"80000000", 0x80000000},
                                                                         {"FFFFFFFF", 0xFFFFFFFF}};
  // What each 32-bit field of the 24-bit picture gives at each of the extremes above.
  struct Field {
    const char* name;
    std::size_t at;
    std::vector<std::string> outcomes;
  };
  const std::vector<Field> fields32 = {
      {"bfSize", test::kBfSize, {kDrawn, kDrawn, kDrawn, kDrawn, kDrawn}},
      {"bfReserved", 6, {kDrawn, kDrawn, kDrawn, kDrawn, kDrawn}},
      {"bfOffBits",
       test::kBfOffBits,
       {inHeaders(0), inHeaders(1), kTruncated, kTruncated, kTruncated}},
      {"biSize",
       test::kBiSize,
       {headerSize(0), headerSize(1), inHeaders(54), inHeaders(54), inHeaders(54)}},
      {"biWidth",
       test::kBiWidth,
       {invalidSize(0, 2), kDrawn, kTruncated, invalidSize(-2147483648LL, 2), invalidSize(-1, 2)}},
      {"biHeight",
       test::kBiHeight,
       {kDrawn, kDrawn, kTruncated, invalidSize(3, -2147483648LL), kDrawn}},
      {"biCompression",
       test::kBiCompression,
       {kDrawn, kCompressed, kCompressed, kCompressed, kCompressed}},
      {"biSizeImage", 34, {kDrawn, kDrawn, kDrawn, kDrawn, kDrawn}},
      {"biXPelsPerMeter", 38, {kDrawn, kDrawn, kDrawn, kDrawn, kDrawn}},
      {"biYPelsPerMeter", 42, {kDrawn, kDrawn, kDrawn, kDrawn, kDrawn}},
      {"biClrUsed", test::kBiClrUsed, {kDrawn, kDrawn, kDrawn, kDrawn, kDrawn}},
      {"biClrImportant", 50, {kDrawn, kDrawn, kDrawn, kDrawn, kDrawn}},
  };
  for (const Field& field : fields32) {
    for (std::size_t i = 0; i < extremes32.size(); ++i) {
      cases.push_back({std::string(field.name) + "_" + extremes32[i].first,
                       with32(k24, field.at, extremes32[i].second), field.outcomes[i]});
    }
  }
  // A colour table's count, however large, reads at most the entries the depth can index.
  for (const auto& [name, value] : extremes32) {
    cases.push_back(
        {std::string("biClrUsed8Bit_") + name, with32(k8, test::kBiClrUsed, value), kDrawn});
  }
  cases.push_back({"biPlanes_minus32768", with16(k24, 26, 0x8000), kDrawn});
  cases.push_back({"biPlanes_32767", with16(k24, 26, 0x7FFF), kDrawn});
  cases.push_back({"biBitCount_minus32768", with16(k24, test::kBiBitCount, 0x8000), depth(-32768)});
  cases.push_back({"biBitCount_32767", with16(k24, test::kBiBitCount, 0x7FFF), depth(32767)});
  cases.push_back({"biBitCount_8OnA24BitFile", with16(k24, test::kBiBitCount, 8), kTruncated});

  // Sizes near the marks where 24- and 32-bit arithmetic would wrap.
  const Bytes k32 = makeBmp({.bitsPerPixel = 32, .rows = {{1}}});
  cases.push_back({"RowBitsExactly2Pow32", with32(k32, test::kBiWidth, 0x08000000), kTruncated});
  cases.push_back({"Width16M", with32(k24, test::kBiWidth, 0x01000000), kTruncated});
  cases.push_back({"Width16MMinus1", with32(k24, test::kBiWidth, 0x00FFFFFF), kTruncated});
  cases.push_back({"Height16M", with32(k24, test::kBiHeight, 0x01000000), kTruncated});
  cases.push_back({"Height2Pow31Minus2", with32(k24, test::kBiHeight, 0x7FFFFFFE), kTruncated});
  cases.push_back({"TopDown2Pow31Minus1", with32(k24, test::kBiHeight, 0x80000001), kTruncated});
  cases.push_back({"BothHuge",
                   with32(with32(k32, test::kBiWidth, 0x7FFFFFFF), test::kBiHeight, 0x7FFFFFFF),
                   kTruncated});

  // Cut at every boundary of the headers, inside the colour table, inside the rows.
  for (const std::size_t size : {0, 1, 2, 6, 10, 14, 18, 22, 26, 28, 30, 34, 38, 42, 46, 50, 53}) {
    cases.push_back({"CutAt" + std::to_string(size), cut(k24, size), kTruncated});
  }
  cases.push_back({"CutInColourTable", cut(k8, 54 + 4 * 100 + 2), kTruncated});
  cases.push_back({"CutAfterColourTable", cut(k8, 54 + 1024), kTruncated});
  cases.push_back({"CutInFirstStoredRow", cut(k24, 54 + 5), kTruncated});
  cases.push_back({"CutInLastRowPixels", cut(k24, 78 - 4), kTruncated});
  cases.push_back({"CutInLastRowPadding", cut(k24, 78 - 3), kDrawn});

  // Not pictures at all.
  const std::string text = "Not a picture.\n";
  cases.push_back({"TextFile", Bytes(text.begin(), text.end()), kTruncated});
  const Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0,    0,    0,
                     13,   'I', 'H', 'D', 'R',  0,    0,    0,    1,    0,    0,
                     0,    1,   8,   2,   0,    0,    0,    0x90, 0x77, 0x53, 0xDE};
  cases.push_back({"PngSignature", png, kTruncated});
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Fields, Damaged, testing::ValuesIn(damageCases()),
                         [](const auto& info) { return info.param.name; });

// A folder named as the picture is in the refusals of program_test.cpp.

}  // namespace
}  // namespace quorvel
