// Every way a file can be refused, and the header fields a reader may ignore, through the whole
// conversion in memory: each case ends with the program's exact message and not one byte of a
// page, or, where the field does not matter to the rows, with a page no larger than the file's
// bytes can make. The built program's own handling of a refusal (status 1, every file as it was)
// is in program_test.cpp.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "app/messages.h"
#include "bmp_builder.h"
#include "page/conversion.h"

namespace quorvel {
namespace {

using test::Bytes;
using test::cutTo;
using test::makeBmp;
using test::PrintTo;
using test::randomRows;
using test::Rows;
using test::withField;

// Two rows of three pixels, 9 bytes each padded to 12, so the rows are bytes 54 to 77. The cut,
// offset and size cases below are worked out from this layout; changing the picture changes what
// they test.
const Bytes k24 = makeBmp({.bitsPerPixel = 24, .rows = {{1, 2, 3}, {4, 5, 6}}});  // 78 bytes
// 14 + 40 + 1024 + 8 = 1086 bytes
const Bytes k8 =
    makeBmp({.bitsPerPixel = 8, .rows = {{1, 2, 3}, {4, 5, 6}}, .palette = test::colourTable(256)});
// One pixel, four bytes of rows: at 32 bits a row needs no padding.
const Bytes k32 = makeBmp({.bitsPerPixel = 32, .rows = {{1}}});

const std::string kTruncated = "Error: file pic.bmp is truncated\n";
// The test compares a case's message with this one to choose its branch, so no refusal may be
// given the same text.
const std::string kDrawn;  // the run succeeds: the field does not matter to the rows

// The parameters are 64-bit and signed because the message shows the fields as signed numbers,
// down to -2147483648.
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
// The comparison is exact, and this text has no newline at its end, unlike the other messages
// here.
const std::string kCompressed = "Error: Cannot read BMPs that uses compression";

// The cases fill this by position, so the order of the members matters. Leaving out the last one
// selects the classic reading.
struct RefusalCase {
  std::string name;
  Bytes file;
  std::string message;   // kDrawn for a successful run
  bool options = false;  // read as the option command line reads
};

// The fixture holds no state of its own; both suites below run the one test body over their own
// lists.
class Refusal : public testing::TestWithParam<RefusalCase> {};

TEST_P(Refusal, EndsWithItsMessageOrABoundedPage) {
  const RefusalCase& c = GetParam();
  std::string page;
  const Failure failure = convertBytes(c.file, "pic.bmp",
                                       {{kBlackBackground, kWideningOffset},
                                        {},
                                        {},
                                        {c.options ? Formats::Every : Formats::Classic}},
                                       page);
  if (c.message == kDrawn) {
    EXPECT_FALSE(failure) << messages::failure(failure, "pic.bmp", "pic.html");
    EXPECT_TRUE(page.starts_with("<html>") && page.ends_with("</body>"));
    EXPECT_LE(page.size(), 1024 + 230 * c.file.size());
  } else {
    EXPECT_EQ(messages::failure(failure, "pic.bmp", "pic.html"), c.message);
    // Every check comes before the first byte of the page.
    EXPECT_EQ(page, "");
  }
}

std::vector<RefusalCase> refusalCases() {
  using namespace test;  // the field names
  std::vector<RefusalCase> cases;
  const std::vector<std::pair<const char*, std::uint32_t>> extremes32 = {{"0", 0},
                                                                         {"1", 1},
                                                                         {"7FFFFFFF", 0x7FFFFFFF},
                                                                         {"80000000", 0x80000000},
                                                                         {"FFFFFFFF", 0xFFFFFFFF}};
  // What each 32-bit field of the 24-bit picture gives at each of the extremes above.
  struct Outcomes {
    Field field;
    std::vector<std::string> outcomes;
  };
  const std::vector<Outcomes> fields32 = {
      {kBfSize, {kDrawn, kDrawn, kDrawn, kDrawn, kDrawn}},
      {kBfReserved, {kDrawn, kDrawn, kDrawn, kDrawn, kDrawn}},
      {kBfOffBits, {inHeaders(0), inHeaders(1), kTruncated, kTruncated, kTruncated}},
      {kBiSize, {headerSize(0), headerSize(1), inHeaders(54), inHeaders(54), inHeaders(54)}},
      {kBiWidth,
       {invalidSize(0, 2), kDrawn, kTruncated, invalidSize(-2147483648LL, 2), invalidSize(-1, 2)}},
      {kBiHeight, {kDrawn, kDrawn, kTruncated, invalidSize(3, -2147483648LL), kDrawn}},
      {kBiCompression, {kDrawn, kCompressed, kCompressed, kCompressed, kCompressed}},
      {kBiSizeImage, {kDrawn, kDrawn, kDrawn, kDrawn, kDrawn}},
      {kBiXPelsPerMeter, {kDrawn, kDrawn, kDrawn, kDrawn, kDrawn}},
      {kBiYPelsPerMeter, {kDrawn, kDrawn, kDrawn, kDrawn, kDrawn}},
      {kBiClrUsed, {kDrawn, kDrawn, kDrawn, kDrawn, kDrawn}},
      {kBiClrImportant, {kDrawn, kDrawn, kDrawn, kDrawn, kDrawn}},
  };
  for (const Outcomes& field : fields32) {
    for (std::size_t i = 0; i < extremes32.size(); ++i) {
      cases.push_back({std::string(field.field.name) + "_" + extremes32[i].first,
                       withField(k24, field.field, extremes32[i].second), field.outcomes[i]});
    }
  }
  // A colour table's count, however large, reads at most the entries the depth can index.
  for (const auto& [name, value] : extremes32) {
    cases.push_back(
        {std::string("biClrUsed8Bit_") + name, withField(k8, kBiClrUsed, value), kDrawn});
  }
  cases.push_back({"biPlanes_minus32768", withField(k24, kBiPlanes, 0x8000), kDrawn});
  cases.push_back({"biPlanes_32767", withField(k24, kBiPlanes, 0x7FFF), kDrawn});

  // Depths: 16 bits and compression have messages of their own, compression coming first.
  cases.push_back({"biBitCount_minus32768", withField(k24, kBiBitCount, 0x8000), depth(-32768)});
  cases.push_back({"biBitCount_minus1", withField(k8, kBiBitCount, 0xFFFF), depth(-1)});
  cases.push_back({"biBitCount_0", withField(k24, kBiBitCount, 0), depth(0)});
  cases.push_back({"biBitCount_3", withField(k8, kBiBitCount, 3), depth(3)});
  cases.push_back({"biBitCount_12", withField(k24, kBiBitCount, 12), depth(12)});
  cases.push_back({"biBitCount_48", withField(k24, kBiBitCount, 48), depth(48)});
  cases.push_back({"biBitCount_32767", withField(k24, kBiBitCount, 0x7FFF), depth(32767)});
  cases.push_back({"biBitCount_8OnA24BitFile", withField(k24, kBiBitCount, 8), kTruncated});
  const Bytes k16 = makeBmp({.bitsPerPixel = 16, .rows = randomRows(2, 1, 16)});
  cases.push_back({"SixteenBit", k16, "Error: program canno't read 16-bpp pictures.\n"});
  cases.push_back({"SixteenBitBitFields", withField(k16, kBiCompression, 3), kCompressed});
  cases.push_back({"RunLength8",
                   makeBmp({.bitsPerPixel = 8, .rows = randomRows(2, 2, 8), .compression = 1}),
                   kCompressed});
  cases.push_back({"BitFields32", withField(k32, kBiCompression, 3), kCompressed});

  // Sizes: a zero width with rows, a height of -2^31, and the marks where 24- and 32-bit
  // arithmetic would wrap.
  cases.push_back({"ZeroWidthWithRows", makeBmp({.rows = Rows(3)}), invalidSize(0, 3)});
  cases.push_back({"ZeroWidthTopDown",
                   makeBmp({.bitsPerPixel = 8, .rows = Rows(2), .topDown = true}),
                   invalidSize(0, -2)});
  cases.push_back({"NegativeWidth", withField(k24, kBiWidth, static_cast<std::uint32_t>(-3)),
                   invalidSize(-3, 2)});
  cases.push_back({"RowBitsExactly2Pow32", withField(k32, kBiWidth, 0x08000000), kTruncated});
  cases.push_back({"Width16M", withField(k24, kBiWidth, 0x01000000), kTruncated});
  cases.push_back({"Width16MMinus1", withField(k24, kBiWidth, 0x00FFFFFF), kTruncated});
  cases.push_back({"Height16M", withField(k24, kBiHeight, 0x01000000), kTruncated});
  cases.push_back({"Height2Pow31Minus2", withField(k24, kBiHeight, 0x7FFFFFFE), kTruncated});
  cases.push_back({"TopDown2Pow31Minus1", withField(k24, kBiHeight, 0x80000001), kTruncated});
  cases.push_back({"BothHuge",
                   withField(withField(k32, kBiWidth, 0x7FFFFFFF), kBiHeight, 0x7FFFFFFF),
                   kTruncated});

  // Where the pixels start: inside the headers, or past the end.
  const Bytes kV5 = makeBmp({.rows = randomRows(2, 2, 24), .infoSize = 124});
  cases.push_back({"PixelsInsideTheInfoHeader", withField(k24, kBfOffBits, 53), inHeaders(53)});
  cases.push_back({"PixelsInsideAV5Header", withField(kV5, kBfOffBits, 54), inHeaders(54)});
  cases.push_back({"RowsPastTheEnd", withField(k24, kBfOffBits, 0xFFFFFFF0u), kTruncated});

  // Cut at every boundary of the headers, inside the colour table, inside the rows.
  for (const std::size_t size : {0, 1, 2, 6, 10, 14, 18, 22, 26, 28, 30, 34, 38, 42, 46, 50, 53}) {
    cases.push_back({"CutAt" + std::to_string(size), cutTo(k24, size), kTruncated});
  }
  cases.push_back({"CutInOs2Header",
                   cutTo(makeBmp({.rows = randomRows(2, 2, 24), .infoSize = 12}), 24), kTruncated});
  cases.push_back(
      {"CutInColourTable", cutTo(k8, kHeadersSize + std::size_t{4} * 100 + 2), kTruncated});
  cases.push_back({"CutInColourTableOfV5Header",
                   cutTo(makeBmp({.bitsPerPixel = 1, .rows = randomRows(3, 1, 1), .infoSize = 124}),
                         14 + 124 + 6),
                   kTruncated});
  cases.push_back({"CutAfterColourTable", cutTo(k8, kHeadersSize + 1024), kTruncated});
  cases.push_back({"CutInFirstStoredRow", cutTo(k24, kHeadersSize + 5), kTruncated});
  cases.push_back({"CutInLastRowPixels", cutTo(k24, k24.size() - 4), kTruncated});
  cases.push_back({"CutInLastRowPadding", cutTo(k24, k24.size() - 3), kDrawn});

  // Not pictures at all.
  const std::string text = "Not a picture.\n";
  cases.push_back({"TextFile", Bytes(text.begin(), text.end()), kTruncated});
  const Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0,    0,    0,
                     13,   'I', 'H', 'D', 'R',  0,    0,    0,    1,    0,    0,
                     0,    1,   8,   2,   0,    0,    0,    0x90, 0x77, 0x53, 0xDE};
  // A PNG is read as one, by both command lines: this one ends after its header.
  cases.push_back({"PngCutAfterItsHeader", png,
                   "Error: file pic.bmp is a damaged PNG picture: the file ends before the picture "
                   "does\n"});
  return cases;
}

// gtest needs the names to be unique within one suite and made of letters, digits and underscores,
// so each new case must keep to that.
INSTANTIATE_TEST_SUITE_P(Files, Refusal, testing::ValuesIn(refusalCases()),
                         [](const auto& info) { return info.param.name; });

std::string converted(const char* format) {
  return std::string("Error: file pic.bmp is ") + format +
         " picture, which this program does not read; ImageMagick makes a BMP of it: convert "
         "'pic.bmp[0]' -compress none BMP3:'pic.bmp.bmp', or its page straight away: convert "
         "'pic.bmp[0]' BMP3:- | quorvel --name='pic.bmp' -o 'pic.html' -\n";
}

// What the option command line reads and refuses beyond the classic one.
std::vector<RefusalCase> optionCases() {
  using namespace test;  // the field names
  std::vector<RefusalCase> cases;
  const auto add = [&](std::string name, Bytes file, std::string message) {
    cases.push_back({std::move(name), std::move(file), std::move(message), true});
  };
  const std::string notRead =
      "Error: file pic.bmp is not a picture this program reads (BMP, PNG, JPEG, GIF, WebP, "
      "TIFF, HEIF, AVIF or JPEG XL)\n";
  const std::string text = "Not a picture.\n";
  add("TextFile", Bytes(text.begin(), text.end()), notRead);
  add("SignatureBA", withField(k24, kBfType, 'B' | 'A' << 8), notRead);
  add("RiffWithoutWebp", {'R', 'I', 'F', 'F', 40, 0, 0, 0, 'W', 'A', 'V', 'E'}, notRead);
  // A format the program names, with a way to convert it.
  const std::string svg = "<svg xmlns='http://www.w3.org/2000/svg'/>";
  add("Svg", Bytes(svg.begin(), svg.end()), converted("an SVG"));
  // Formats that are read, cut short: the library's reason.
  add("PngCutShort", {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13},
      "Error: file pic.bmp is a damaged PNG picture: the file ends before the picture does\n");
  add("JpegCutShort", {0xFF, 0xD8, 0xFF, 0xE0, 0, 0x10, 'J', 'F', 'I', 'F', 0},
      "Error: file pic.bmp is a damaged JPEG picture: JPEG datastream contains no image\n");
  add("GifCutShort", {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0},
      "Error: file pic.bmp is a damaged GIF picture: No screen descriptor detected\n");
  add("TiffCutShort", {'M', 'M', 0, '*', 0, 0, 0, 8},
      "Error: file pic.bmp is a damaged TIFF picture: Can not read TIFF directory count\n");
  add("HeifCutShort", {0, 0, 0, 0x1C, 'f', 't', 'y', 'p', 'h', 'e', 'i', 'c'},
      "Error: file pic.bmp is a damaged HEIF picture: Invalid input: No 'ftyp' box\n");
  add("AvifCutShort", {0, 0, 0, 0x1C, 'f', 't', 'y', 'p', 'a', 'v', 'i', 'f'},
      "Error: file pic.bmp is a damaged AVIF picture: Truncated data\n");
  // A general image file (mif1) that lists AVIF among its brands is an AVIF.
  add("AvifAsMif1", {0, 0, 0,   0x1C, 'f', 't', 'y', 'p', 'm', 'i', 'f', '1', 0,   0,
                     0, 0, 'm', 'i',  'f', '1', 'a', 'v', 'i', 'f', 'm', 'i', 'a', 'f'},
      "Error: file pic.bmp is a damaged AVIF picture: Truncated data\n");
  add("JxlCutShort", {0xFF, 0x0A},
      "Error: file pic.bmp is a damaged JPEG XL picture: the library finds it damaged or cut "
      "short\n");
  add("WebpCutShort", {'R', 'I', 'F', 'F', 40, 0, 0, 0, 'W', 'E', 'B', 'P', 'V', 'P', '8', ' '},
      "Error: file pic.bmp is a damaged WebP picture: the file is shorter than its RIFF header "
      "says\n");
  add("OneByte", {'B'}, kTruncated);
  // Compressions that stay refused.
  add("JpegInside", withField(k24, kBiCompression, 4), kCompressed);
  add("PngInside", withField(k24, kBiCompression, 5), kCompressed);
  add("Rle8Of24Bits", withField(k24, kBiCompression, 1), kCompressed);
  add("Rle4Of8Bits", withField(k8, kBiCompression, 2), kCompressed);
  add("BitFieldsOf24Bits", withField(k24, kBiCompression, 3), kCompressed);
  // RLE.
  const Bytes rle = makeRle(randomRows(5, 4, 8, 2), 8, colourTable(256));
  add("Rle8", rle, kDrawn);
  add("Rle8CutBeforeItsEnd", cutTo(rle, rle.size() - 2), kTruncated);
  add("Rle8TopDown", withField(rle, kBiHeight, static_cast<std::uint32_t>(-4)),
      "Error: file pic.bmp is damaged: RLE data is stored bottom-up, but its height is -4\n");
  add("Rle8MostlyUnset", withField(rle, kBiWidth, 100000), invalidSize(100000, 4));
  add("Rle4", makeRle(randomRows(5, 4, 4, 2), 4, colourTable(16)), kDrawn);
  // Bit fields.
  const Bytes k16 = makeBmp({.bitsPerPixel = 16, .rows = {{1, 2}}});
  add("SixteenBit555", k16, kDrawn);
  add("SixteenBitMasks",
      makeBmp(
          {.bitsPerPixel = 16, .rows = {{1}}, .compression = 3, .masks = {0xF800, 0x7E0, 0x1F}}),
      kDrawn);
  add("MasksNotOneRun",
      makeBmp({.bitsPerPixel = 16, .rows = {{1}}, .compression = 3, .masks = {0xF0F0, 0x0F00, 0}}),
      "Error: file pic.bmp has bit-field masks that cannot be drawn: red 0x0000f0f0, green "
      "0x00000f00, blue 0x00000000 (each must be one run of bits inside the pixel, apart from the "
      "others)\n");
  const Bytes masked = makeBmp(
      {.bitsPerPixel = 32, .rows = {{1}}, .compression = 3, .masks = {0xFF, 0xFF00, 0xFF0000}});
  add("MasksCut", cutTo(masked, kHeadersSize + 6), kTruncated);
  add("PixelsInsideTheMasks", withField(masked, kBfOffBits, 60), inHeaders(60));
  return cases;
}

// Cases such as TextFile share a name with the first suite; the prefix, Options or Files, keeps
// the full test names apart.
INSTANTIATE_TEST_SUITE_P(Options, Refusal, testing::ValuesIn(optionCases()),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace quorvel
