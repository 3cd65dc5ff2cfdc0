#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <numeric>
#include <random>

#include "app/output_name.h"
#include "bmp/bmp_decoder.h"
#include "bmp_builder.h"
#include "core/byte_reader.h"
#include "counting_source.h"
#include "page/conversion.h"
#include "page/page_styles.h"
#include "page/page_writer.h"
#include "page_body.h"
#include "pixels/box_fitter.h"
#include "pixels/pixel_rule.h"
#include "pixels/vector_kernels.h"
#include "recording_sink.h"

namespace quorvel {
namespace {

using test::PrintTo;

using test::BmpSpec;
using test::makeBmp;

// The settings of a page in this style, not fitted, read as the classic command line reads.
constexpr Settings styled(std::uint32_t background, std::int32_t digitOffset) {
  Settings settings;
  settings.style = {background, digitOffset};
  return settings;
}

constexpr Settings kPlain = styled(kBlackBackground, 0);
constexpr Settings kWidened = styled(kBlackBackground, kWideningOffset);

// The settings, fitted to `columns` (0: not fitted) and reading `formats`.
Settings fittedTo(Settings settings, std::uint32_t columns, Formats formats = Formats::Classic) {
  settings.fit.columns = columns;
  settings.reader.formats = formats;
  return settings;
}

std::string convert(const BmpSpec& spec, const Settings& settings,
                    std::string_view path = "p.bmp") {
  std::string page;
  const Failure f = convertBytes(makeBmp(spec), path, settings, page);
  EXPECT_FALSE(f) << static_cast<int>(f.kind);
  return page;
}

using test::body;

TEST(Page, WholePageOfATypicalRun) {
  // 3 × 2, top row red, green, blue; bottom row white, black, 0x000105.
  const BmpSpec spec = {.bitsPerPixel = 24,
                        .rows = {{0xFF0000, 0x00FF00, 0x0000FF}, {0xFFFFFF, 0x000000, 0x000105}}};
  const std::string expected =
      "<html>\r\n<head><title>pics/pic.bmp</title></head>\r\n"
      "<body bgcolor=000000><font size = 1><font color=0>"
      "<br>\r\n</font><font color=ff0000>10</font><font color=00ff00>10</font><font color=0000ff>15"
      "<br>\r\n</font><font color=ffffff>15</font><font color=000000>10</font><font color=000105>11"
      "</font>\r\n\r\n\r\n<br><br><font color = \"blue\">Automaticly generated with Quorvel ver. "
      "0.77b "
      "</font><br>\r\n<font color=\"D7D7D7\"><br>Original file information:<br>\r\n"
      "File name: pics/pic.bmp Size: 78 bytes Width - 3, Height - 2 Bits per pixel: 24 "
      "</font></body>";
  EXPECT_EQ(convert(spec, kWidened, "pics/pic.bmp"), expected);
}

TEST(Page, WhiteBackgroundAndEscapedPath) {
  const std::string page =
      convert({.bitsPerPixel = 24, .rows = {{0}}}, styled(kWhiteBackground, 0), "a&b<c>\"d'.bmp");
  EXPECT_EQ(page.find("<html>\r\n<head><title>a&amp;b&lt;c&gt;&quot;d&#39;.bmp</title></head>\r\n"
                      "<body bgcolor=ffffff>"),
            0u);
  EXPECT_NE(page.find("File name: a&amp;b&lt;c&gt;&quot;d&#39;.bmp Size: "), std::string::npos);
}

TEST(Page, FactsShowTheHeaderAsStored) {
  const test::Bytes bytes = test::withField(makeBmp({.bitsPerPixel = 8,
                                                     .rows = {{1}, {2}},
                                                     .topDown = true,
                                                     .colourCount = 3,
                                                     .palette = {1, 2, 3}}),
                                            test::kBfSize, 0xFFFFFFFF);
  std::string page;
  ASSERT_FALSE(convertBytes(bytes, "t.bmp", kPlain, page));
  EXPECT_NE(page.find("Size: -1 bytes Width - 1, Height - -2 Bits per pixel: 8 </font></body>"),
            std::string::npos);
  EXPECT_EQ(page.substr(page.size() - 7), "</body>");
}

// An output that takes nothing, and a source that counts what is read from it.
class FailingOutput final : public PageOutput {
 public:
  bool write(const char* /*data*/, std::size_t /*size*/) override { return false; }
};

TEST(Page, TheFirstFailedWriteStopsTheRun) {
  // 4 MB of rows; the page's buffer fills, and fails to go out, within the first rows.
  const test::Bytes bytes = makeBmp({.rows = test::randomRows(1024, 1365, 24)});
  test::CountingSource source(bytes);
  FailingOutput output;
  const Failure f = convertSource(source, "p.bmp", kWidened, output);
  EXPECT_EQ(f.kind, FailureKind::CannotWrite);
  EXPECT_LT(source.read, bytes.size() / 4);
}

struct BodyCase {
  const char* name;
  BmpSpec spec;
  Settings settings;
  std::string body;
};

class Body : public testing::TestWithParam<BodyCase> {};

TEST_P(Body, EncodesColourRuns) {
  EXPECT_EQ(body(convert(GetParam().spec, GetParam().settings)), GetParam().body);
}

const std::vector<std::uint32_t> kBlackWhite = {0x000000, 0xFFFFFF};

INSTANTIATE_TEST_SUITE_P(
    Runs, Body,
    testing::Values(
        BodyCase{"TwoWhitePixels",
                 {.rows = {{0xFFFFFF, 0xFFFFFF}}},
                 kPlain,
                 "<br>\r\n</font><font color=ffffff>55"},
        BodyCase{"TwoWhitePixelsWidened",
                 {.rows = {{0xFFFFFF, 0xFFFFFF}}},
                 kWidened,
                 "<br>\r\n</font><font color=ffffff>1515"},
        BodyCase{"OneBitTopRowOfOnes",
                 {.bitsPerPixel = 1, .rows = {{1, 1, 1}, {0, 1, 0}}, .palette = kBlackWhite},
                 kPlain,
                 "<br>\r\n</font><font color=ffffff>111<br>\r\n</font><font color=000000>0"
                 "</font><font color=ffffff>1</font><font color=000000>0"},
        BodyCase{"FirstPixelIndexZeroOpensItsRun",
                 {.bitsPerPixel = 1, .rows = {{0, 0, 1}}, .palette = {0xFF0000, 0x00FF00}},
                 kPlain,
                 "<br>\r\n</font><font color=ff0000>00</font><font color=00ff00>1"},
        BodyCase{"FirstPixelBlackOpensItsRun",
                 {.rows = {{0, 0}}},
                 kPlain,
                 "<br>\r\n</font><font color=000000>00"},
        BodyCase{"RunCarriesOverRowEnd",
                 {.rows = {{0x10, 0x20}, {0x20, 0x30}}},
                 kPlain,
                 "<br>\r\n</font><font color=000010>6</font><font color=000020>2"
                 "<br>\r\n2</font><font color=000030>8"},
        BodyCase{"FourthByteLeftOutOfTheTag",
                 {.bitsPerPixel = 32, .rows = {{0xFFFFFFFF, 0x00FFFFFF}}},
                 kPlain,
                 "<br>\r\n</font><font color=ffffff>5</font><font color=ffffff>5"},
        BodyCase{"FourthByteWidened",
                 {.bitsPerPixel = 32, .rows = {{0xFFFFFFFF}}},
                 kWidened,
                 "<br>\r\n</font><font color=ffffff>15"},
        BodyCase{"ReservedByteOfTableLeftOut",
                 {.bitsPerPixel = 8, .rows = {{7}}, .palette = {0, 0, 0, 0, 0, 0, 0, 0xAB102030}},
                 kPlain,
                 "<br>\r\n</font><font color=102030>7"},
        BodyCase{"RunsCompareIndicesNotColours",
                 {.bitsPerPixel = 1, .rows = {{0, 1, 1}}, .palette = {0x123456, 0x123456}},
                 kPlain,
                 "<br>\r\n</font><font color=123456>0</font><font color=123456>11"},
        BodyCase{"IndexWithoutEntryIsBlack",
                 {.bitsPerPixel = 8, .rows = {{1, 25}}, .colourCount = 2, .palette = {0, 0xABCDEF}},
                 kPlain,
                 "<br>\r\n</font><font color=abcdef>1</font><font color=000000>5"},
        BodyCase{"TopDownRowsInFileOrder",
                 {.rows = {{1}, {2}}, .topDown = true},
                 kPlain,
                 "<br>\r\n</font><font color=000001>1<br>\r\n</font><font color=000002>2"},
        BodyCase{"HeightZeroNoBody", {.bitsPerPixel = 8, .rows = {}}, kPlain, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// What the encoder must write, spelled out the slow way: a line break per row, a tag wherever the
// value differs from the one before it (and for the very first pixel), the number of each pixel.
using ColourOf = std::function<std::uint32_t(std::uint32_t)>;

// The colour a colour-table index or a direct value shows.
ColourOf colourOf(const std::vector<std::uint32_t>& palette) {
  return [palette](std::uint32_t v) {
    return (palette.empty() ? v : v < palette.size() ? palette[v] : 0) & 0xFFFFFF;
  };
}

std::string referenceBody(const test::Rows& rows, const ColourOf& colour, std::int32_t offset) {
  std::string text;
  bool first = true;
  std::uint32_t previous = 0;
  for (const auto& row : rows) {
    text += "<br>\r\n";
    for (const std::uint32_t v : row) {
      if (first || v != previous) {
        char tag[40];
        std::snprintf(tag, sizeof tag, "</font><font color=%06x>", colour(v));
        text += tag;
      }
      text += std::to_string(static_cast<std::int64_t>(v % 10) + offset);
      first = false;
      previous = v;
    }
  }
  return text;
}

struct ModelCase {
  const char* name;
  int bits;
  int width;
  std::int32_t offset;
};

class Model : public testing::TestWithParam<ModelCase> {};

// Covers each of the encoder's paths: 1-bit pictures by groups of pixels, other colour-table
// pictures by ready texts, direct colours by runs, and the general loops that unusual offsets
// (numbers of other or mixed lengths) take.
TEST_P(Model, BodyMatchesTheSlowSpelling) {
  const ModelCase& c = GetParam();
  // Runs of every length, random flips and row ends inside runs.
  const test::Rows rows = test::randomRows(c.width, 7, c.bits, 3);
  const std::vector<std::uint32_t> palette =
      c.bits <= 8 ? test::colourTable(std::size_t{1} << c.bits, 0x2F1D37, 0xAB000000)
                  : std::vector<std::uint32_t>{};
  const std::string page = convert({.bitsPerPixel = c.bits, .rows = rows, .palette = palette},
                                   styled(kBlackBackground, c.offset));
  EXPECT_EQ(body(page), referenceBody(rows, colourOf(palette), c.offset));
}

INSTANTIATE_TEST_SUITE_P(
    Depths, Model,
    testing::Values(ModelCase{"OneBit", 1, 77, 0}, ModelCase{"OneBitWidened", 1, 64, 10},
                    ModelCase{"OneBitOneByteWide", 1, 8, 10}, ModelCase{"TwoBit", 2, 45, 10},
                    ModelCase{"FourBit", 4, 33, 0}, ModelCase{"EightBit", 8, 50, 10},
                    ModelCase{"TwentyFourBit", 24, 41, 0}, ModelCase{"ThirtyTwoBit", 32, 39, 10},
                    ModelCase{"TwentyFourBitWidened", 24, 33, 10},
                    ModelCase{"TwentyFourBitOnePixelRows", 24, 1, 10},
                    ModelCase{"ThirtyTwoBitUnwidened", 32, 16, 0},
                    ModelCase{"ThirtyTwoBitSeventeenWide", 32, 17, 0},
                    ModelCase{"OneBitMixedLengths", 1, 40, 5},
                    ModelCase{"EightBitLongNumbers", 8, 30, 1000000},
                    ModelCase{"TwentyFourBitMixedLengths", 24, 30, -3},
                    ModelCase{"TwentyFourBitLongNumbers", 24, 30, 123456789}),
    [](const auto& info) { return std::string(info.param.name); });

// Direct colours go through two loops, with and without a branch on a change of colour, picked
// for each run of the protocol by the run before: stretches of grain (one pixel in four repeats
// its neighbour), noise and long runs, each wider than a run, between them.
TEST(Model, DirectColoursThatChangeOftenOrSeldom) {
  for (const int bits : {24, 32}) {
    const test::Rows noise = test::randomRows(1500, 5, bits, 1);
    const test::Rows grain = [&] {
      test::Rows rows = noise;
      for (auto& row : rows) {
        for (std::size_t x = 1; x < row.size(); x += 4) row[x] = row[x - 1];
      }
      return rows;
    }();
    const test::Rows flat = test::randomRows(1500, 5, bits, 60);
    test::Rows rows(5);
    for (std::size_t y = 0; y < rows.size(); ++y) {
      for (const test::Rows* part : {&grain, &flat, &grain, &noise, &grain}) {
        rows[y].insert(rows[y].end(), (*part)[y].begin(), (*part)[y].end());
      }
    }
    for (const std::int32_t offset : {0, 10}) {
      const std::string page =
          convert({.bitsPerPixel = bits, .rows = rows}, styled(kBlackBackground, offset));
      EXPECT_EQ(body(page), referenceBody(rows, colourOf({}), offset)) << bits << " " << offset;
    }
  }
}

// The fitting rule spelled out pixel by pixel: the boxes, the colours the page would show, the
// means rounded half up.
test::Rows referenceFit(const test::Rows& rows, const ColourOf& colourOfPixel,
                        std::uint64_t columns, bool widened) {
  const std::uint64_t w = rows[0].size();
  const std::uint64_t h = rows.size();
  const std::uint64_t c = std::min(columns, w);
  std::uint64_t r = widened ? (2 * h * c + w) / (2 * w) : (h * c + w) / (2 * w);
  r = std::max<std::uint64_t>(r, 1);
  test::Rows fitted(r);
  for (std::uint64_t y = 0; y < r; ++y) {
    for (std::uint64_t x = 0; x < c; ++x) {
      std::uint64_t sums[3] = {};
      std::uint64_t n = 0;
      for (std::uint64_t sy = y * h / r; sy < (y + 1) * h / r; ++sy) {
        for (std::uint64_t sx = x * w / c; sx < (x + 1) * w / c; ++sx) {
          const std::uint32_t v = rows[sy][sx];
          const std::uint32_t colour = colourOfPixel(v);
          sums[0] += colour >> 16;
          sums[1] += (colour >> 8) & 0xFF;
          sums[2] += colour & 0xFF;
          ++n;
        }
      }
      std::uint32_t mean = 0;
      for (const std::uint64_t sum : sums)
        mean = mean << 8 | static_cast<std::uint32_t>((sum + n / 2) / n);
      fitted[y].push_back(mean);
    }
  }
  return fitted;
}

struct FitCase {
  const char* name;
  int bits;
  int width;
  int height;
  std::uint32_t columns;
  bool widened;
  bool topDown = false;
};

class Fit : public testing::TestWithParam<FitCase> {};

TEST_P(Fit, AveragesEachBoxAsTheRuleSays) {
  const FitCase& c = GetParam();
  const test::Rows rows = test::randomRows(c.width, c.height, c.bits, 2);
  const std::vector<std::uint32_t> palette =
      c.bits <= 8 ? test::colourTable(std::size_t{1} << c.bits, 0x2F1D37, 0xAB000000)
                  : std::vector<std::uint32_t>{};
  const test::Bytes bytes =
      makeBmp({.bitsPerPixel = c.bits, .rows = rows, .topDown = c.topDown, .palette = palette});
  const Settings settings = styled(kBlackBackground, c.widened ? kWideningOffset : 0);
  std::string page;
  ASSERT_FALSE(convertBytes(bytes, "p.bmp", fittedTo(settings, c.columns), page));
  const test::Rows fitted = referenceFit(rows, colourOf(palette), c.columns, c.widened);
  if (fitted.size() == rows.size() && fitted[0].size() == rows[0].size()) {
    // At the picture's own size the page is the page without fitting.
    std::string plain;
    ASSERT_FALSE(convertBytes(bytes, "p.bmp", settings, plain));
    EXPECT_EQ(page, plain);
    return;
  }
  EXPECT_EQ(body(page), referenceBody(fitted, colourOf({}), settings.style.digitOffset));
  // The file facts are still the picture's.
  EXPECT_NE(page.find("Width - " + std::to_string(c.width) + ", Height - " +
                      std::to_string(c.topDown ? -c.height : c.height) +
                      " Bits per pixel: " + std::to_string(c.bits) + " "),
            std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Boxes, Fit,
    testing::Values(
        FitCase{"TwentyFourBitOddSizes", 24, 37, 23, 10, true},
        FitCase{"TwentyFourBitNarrow", 24, 37, 23, 10, false},
        FitCase{"ThirtyTwoBit", 32, 40, 30, 7, true}, FitCase{"EightBit", 8, 33, 17, 5, false},
        FitCase{"FourBit", 4, 21, 13, 4, true}, FitCase{"OneBit", 1, 77, 40, 9, true},
        FitCase{"OneColumn", 24, 19, 11, 1, true}, FitCase{"OneColumnNarrow", 8, 19, 3, 1, false},
        FitCase{"OneColumnLess", 24, 25, 16, 24, true},
        FitCase{"ColumnsAtTheWidthWidened", 24, 25, 16, 25, true},
        FitCase{"ColumnsPastTheWidthNarrow", 24, 25, 16, 1000, false},
        FitCase{"OneRow", 24, 50, 1, 7, false}, FitCase{"TopDown", 24, 30, 21, 8, true, true},
        FitCase{"WiderThanARun", 24, 2500, 6, 1100, true},
        // Rows of 135,000 bytes, more than the read buffer holds: they come as runs.
        FitCase{"RowsWiderThanTheBuffer", 24, 45000, 5, 7, true},
        FitCase{"ThirtyTwoBitTopDown", 32, 40, 30, 7, true, true},
        // Rows too wide for the column sums, whose pixels go straight into their boxes.
        FitCase{"RowsWiderThanTheColumnSums", 24, 700000, 3, 7, true},
        FitCase{"ThirtyTwoBitRowsWiderThanTheColumnSums", 32, 530000, 2, 5, false},
        // Bands of 600 rows: their columns are added up in parts of 257 rows.
        FitCase{"TallBands", 24, 300, 1200, 1, false},
        FitCase{"TallBandsEightBit", 8, 300, 1200, 2, false},
        // Colour-table pictures counted by index: boxes that split bytes, runs that cross boxes,
        // parts of 257 rows.
        FitCase{"TwoBit", 2, 29, 14, 6, false}, FitCase{"FourBitOddBoxes", 4, 45, 20, 13, true},
        FitCase{"OneBitWiderThanARun", 1, 3001, 4, 7, true},
        FitCase{"OneBitBoxesOfFewBits", 1, 50, 8, 23, true},
        FitCase{"TallBandsOneBit", 1, 300, 1200, 2, false},
        FitCase{"TallBandsFourBit", 4, 70, 1200, 1, false},
        // 8-bit colours added in packed lanes, boxes wider than a run; 2- and 4-bit ones a
        // byte at a time, in boxes too wide for the lanes to hold a part of.
        FitCase{"EightBitBoxesWiderThanARun", 8, 20000, 3, 2, true},
        // 8-bit rows looked up 64 pixels at a time into the column sums, and the rest one by one.
        FitCase{"EightBitOddBoxes", 8, 203, 31, 17, false},
        // Bands of 11 and 12 rows, which whole rows go into by groups of up to eight.
        FitCase{"EightBitBandsTallerThanAGroup", 8, 150, 140, 13, true},
        FitCase{"TwoBitBoxesWiderThanTheLanesHold", 2, 20001, 3, 2, true},
        FitCase{"FourBitBoxesOfAByte", 4, 64, 9, 31, true}),
    [](const auto& info) { return std::string(info.param.name); });

// The option command line's encoded pictures, page and fitted page, against the same spellings:
// RLE through its colour table, bit fields through their masks.
struct EncodedCase {
  const char* name;
  int bits;  // 8 or 4: RLE; 16 or 32: bit fields
  int width;
  int height;
  std::uint32_t columns;                  // 0: not fitted
  int runLength = 3;                      // pixels of one value, on average
  std::vector<std::uint32_t> masks = {};  // red, green, blue; 565 or 10-10-10 when empty
  bool encodedOnly = false;               // RLE of encoded runs only, as ImageMagick writes
};

class Encoded : public testing::TestWithParam<EncodedCase> {};

// A channel's bits shifted down and widened to 8 bits, rounded half up.
std::uint32_t channel(std::uint32_t word, std::uint32_t mask) {
  if (mask == 0) return 0;
  int shift = 0;
  while (((mask >> shift) & 1) == 0) ++shift;
  const std::uint64_t max = mask >> shift;
  return static_cast<std::uint32_t>((std::uint64_t{(word & mask) >> shift} * 255 + max / 2) / max);
}

TEST_P(Encoded, PagesFollowTheSpelling) {
  const EncodedCase& c = GetParam();
  const test::Rows rows = test::randomRows(c.width, c.height, c.bits, c.runLength);
  std::vector<std::uint32_t> masks = {0xF800, 0x07E0, 0x001F};
  if (c.bits == 32) masks = {0x3FF00000, 0x000FFC00, 0x000003FF};
  if (!c.masks.empty()) masks = c.masks;
  test::Bytes bytes;
  ColourOf colour;
  if (c.bits <= 8) {
    const std::vector<std::uint32_t> palette =
        test::colourTable(std::size_t{1} << c.bits, 0x2F1D37, 0xAB000000);
    bytes = test::makeRle(rows, c.bits, palette, c.encodedOnly);
    colour = colourOf(palette);
  } else {
    bytes = makeBmp({.bitsPerPixel = c.bits, .rows = rows, .compression = 3, .masks = masks});
    colour = [masks](std::uint32_t v) {
      return channel(v, masks[0]) << 16 | channel(v, masks[1]) << 8 | channel(v, masks[2]);
    };
  }
  const Settings settings = fittedTo(kWidened, c.columns, Formats::Every);
  std::string page;
  ASSERT_FALSE(convertBytes(bytes, "p.bmp", settings, page));
  if (c.columns == 0) {
    EXPECT_EQ(body(page), referenceBody(rows, colour, settings.style.digitOffset));
  } else {
    EXPECT_EQ(body(page), referenceBody(referenceFit(rows, colour, c.columns, true), colourOf({}),
                                        settings.style.digitOffset));
  }
}

// RLE8 rows of a run long enough to go straight into the boxes and then runs of ten that take
// the column sums' way, which the boxes then take only where some pixels went.
TEST(Fit, ShortRunsBesideALongOneAllCount) {
  const test::Rows rows = test::makeRows(300, 40, [](int x, int y) {
    return static_cast<std::uint32_t>(x < 150 + y ? 7 : (x / 10 + y) % 256);
  });
  const std::vector<std::uint32_t> palette = test::colourTable(256, 0x2F1D37, 0);
  const Settings settings = fittedTo(kWidened, 9, Formats::Every);
  std::string page;
  ASSERT_FALSE(convertBytes(test::makeRle(rows, 8, palette), "p.bmp", settings, page));
  EXPECT_EQ(body(page), referenceBody(referenceFit(rows, colourOf(palette), 9, true), colourOf({}),
                                      settings.style.digitOffset));
}

INSTANTIATE_TEST_SUITE_P(
    Pictures, Encoded,
    testing::Values(
        EncodedCase{"Rle8", 8, 45, 9, 0}, EncodedCase{"Rle4", 4, 33, 8, 0},
        EncodedCase{"SixteenBit565", 16, 31, 5, 0}, EncodedCase{"ThirtyTwoBit101010", 32, 29, 5, 0},
        EncodedCase{"Rle8Fitted", 8, 45, 30, 7}, EncodedCase{"Rle4Fitted", 4, 33, 20, 5},
        // Runs that cross boxes, rows and runs of 1024.
        EncodedCase{"Rle8LongRuns", 8, 1500, 12, 0, 40},
        EncodedCase{"Rle8FittedLongRuns", 8, 1500, 12, 7, 40},
        EncodedCase{"Rle4FittedLongRuns", 4, 1500, 12, 9, 40},
        // Runs of a few hundred across scores of boxes of three and four columns, as a smooth
        // picture's are, and runs of one beside them.
        EncodedCase{"Rle8FittedRunsAcrossManyBoxes", 8, 900, 20, 250, 200},
        // Noise as runs of one pixel each, which go four codes at a time, in rows whose width
        // leaves some over, and beside longer runs.
        EncodedCase{"Rle8SinglePixelRuns", 8, 45, 9, 0, 1, {}, true},
        EncodedCase{"Rle8SinglePixelRunsFitted", 8, 301, 30, 7, 1, {}, true},
        EncodedCase{"Rle8SinglePixelRunsBesideLongerOnes", 8, 203, 12, 0, 2, {}, true},
        EncodedCase{"Rle4FittedRunsAcrossManyBoxes", 4, 900, 20, 250, 200},
        // A smooth picture's runs of a dozen pixels, most in one box of about fifty, some across
        // two and a few across three.
        EncodedCase{"Rle8FittedRunsOfADozen", 8, 1100, 16, 23, 12},
        EncodedCase{"Rle8FittedRunsAcrossTwoBoxes", 8, 301, 16, 37, 6},

        EncodedCase{"SixteenBitFitted", 16, 31, 25, 6},
        EncodedCase{"ThirtyTwoBitFitted", 32, 29, 25, 4},
        // Whole bytes in another order are summed as stored;
        // channels of up to 8 bits anywhere, of one bit, or
        // none, are widened by multiplication.
        EncodedCase{
            "RedGreenBlueAlphaFitted", 32, 1100, 9, 7, 3, {0x000000FF, 0x0000FF00, 0x00FF0000}},
        EncodedCase{
            "AlphaBlueGreenRedFitted", 32, 300, 9, 7, 3, {0xFF000000, 0x0000FF00, 0x00FF0000}},
        EncodedCase{
            "OddThirtyTwoBitFieldsFitted", 32, 1100, 9, 7, 3, {0x7F800000, 0x00000FE0, 0x00000001}},
        EncodedCase{"SixteenBitNoBlueFitted", 16, 1100, 9, 6, 3, {0x0F00, 0x00F0, 0}},
        EncodedCase{"Sixteen565Fitted", 16, 1100, 9, 5, 3},
        EncodedCase{"SixteenBitEightBitRedFitted", 16, 1100, 9, 7, 3, {0xFF00, 0x00F0, 0x000F}},
        EncodedCase{"SixteenBitTallBandsFitted", 16, 40, 1200, 2, 1}),
    [](const auto& info) { return std::string(info.param.name); });

// The fitting's division by a reciprocal, against plain division, at the edges of 32 bits.
TEST(Fit, TheReciprocalDivisionIsExact) {
  Divider divider;
  const std::uint64_t divisors[] = {1,   2,     3,          7,          20,         255,
                                    641, 65537, 0x80000000, 0xFFFFFFFE, 0xFFFFFFFF, 0x100000000};
  for (const std::uint64_t d : divisors) {
    const std::uint64_t numerators[] = {0,          1,           d - 1,         d,
                                        d + 1,      3 * d - 1,   0x7FFFFFFF,    0xFFFFFFFE,
                                        0xFFFFFFFF, 0x100000000, 0xFFFFFFFFFFFF};
    for (const std::uint64_t n : numerators)
      EXPECT_EQ(divider.divide(n, d), n / d) << n << " / " << d;
    // Many numerators through one reciprocal.
    std::uint64_t n = 12345;
    for (int i = 0; i < 10000; ++i, n = (n * 6364136223846793005u + 1442695040888963407u) >> 32) {
      ASSERT_EQ(divider.divide(n, d), n / d) << n << " / " << d;
    }
  }
}

// The band's means in vectors against the plain rounded quotient: every count of boxes to past
// two vectors' worth, boxes of one and two widths, sums from 0 to 255 times the count (and those
// that round either way), and nothing stored past the row.
TEST(Fit, BoxMeansInVectorsAreTheRoundedQuotients) {
  struct MeansCase {
    const char* name;
    std::uint64_t width;  // of the narrower boxes; every third is a column wider
    std::uint64_t rows;
  };
  const MeansCase cases[] = {{"OnePixel", 1, 1},
                             {"Narrow", 13, 14},
                             {"TallBand", 3, 600},
                             {"Wide", 70000, 257},
                             {"AtTheLimit", (1 << 20) - 1, (std::uint64_t{1} << 24) - 1}};
  if (!bytePermutesInVectors()) GTEST_SKIP() << "no vector code for the means here";
  std::mt19937_64 random(11);
  for (const MeansCase& c : cases) {
    for (std::uint64_t boxes = 1; boxes <= 19; ++boxes) {
      std::vector<std::uint64_t> bounds = {0};
      std::vector<std::uint64_t> sums;
      std::vector<std::uint8_t> expected;
      for (std::uint64_t x = 0; x < boxes; ++x) {
        bounds.push_back(bounds.back() + c.width + (x % 3 == 2 ? 1 : 0));
        const std::uint64_t n = (bounds[x + 1] - bounds[x]) * c.rows;
        for (std::size_t channel = 0; channel < 3; ++channel) {
          const std::uint64_t picks[] = {0, 255 * n, n / 2 - (n > 1 ? 1 : 0), n + n / 2,
                                         random() % (255 * n + 1)};
          sums.push_back(picks[(x + channel) % 5]);
          expected.push_back(static_cast<std::uint8_t>((sums.back() + n / 2) / n));
        }
      }
      std::vector<std::uint8_t> row(3 * boxes + 8, 0xA5);
      ASSERT_TRUE(
          boxMeansInVectors(sums.data(), bounds.data(), boxes, c.rows, c.width + 1, row.data()))
          << c.name;
      EXPECT_EQ(std::vector<std::uint8_t>(row.begin(), row.begin() + 3 * boxes), expected)
          << c.name << ", " << boxes << " boxes";
      EXPECT_EQ(std::vector<std::uint8_t>(row.begin() + 3 * boxes, row.end()),
                std::vector<std::uint8_t>(8, 0xA5))
          << c.name << ", " << boxes << " boxes";
    }
  }
  // Boxes of 2^44 pixels and more are left to the caller.
  std::vector<std::uint8_t> row(11);
  const std::uint64_t bounds[] = {0, std::uint64_t{1} << 20};
  const std::uint64_t sums[] = {0, 0, 0};
  EXPECT_FALSE(boxMeansInVectors(sums, bounds, 1, std::uint64_t{1} << 24, bounds[1], row.data()));
  EXPECT_FALSE(boxMeansInVectors(sums, bounds, 1, 0, bounds[1], row.data()));
}

// What a fitter makes of whole rows (each the stored bytes of a picture's row) handed over n at a
// time, as a reader that holds them in its buffer does.
test::Rows fitWholeRows(const ImageInfo& image, FittedSize size,
                        const std::vector<std::vector<std::uint8_t>>& stored, std::size_t n) {
  test::RecordingSink sink;
  BoxFitter<test::RecordingSink> fitter(sink, image, size);
  EXPECT_TRUE(fitter.takesWholeRows());
  for (std::size_t y = 0; y < stored.size(); y += n) {
    std::vector<const std::uint8_t*> first;
    for (std::size_t r = y; r < std::min(y + n, stored.size()); ++r) {
      first.push_back(stored[r].data());
    }
    EXPECT_TRUE(fitter.putRows(first.data(), first.size()));
  }
  EXPECT_TRUE(fitter.finish());
  return sink.rows;
}

// 1-bit runs that start inside a byte (no decoder hands them on so, but a run may) are counted
// as the same pixels in whole runs are.
TEST(Fit, OneBitRowsFitAlikeInRunsOrWhole) {
  const test::Rows rows = test::randomRows(77, 40, 1, 2);
  ImageInfo image;
  image.width = 77;
  image.rows = 40;
  image.kind = PixelKind::Indexed;
  image.bits = 1;
  image.palette[0] = 0x123456;
  image.palette[1] = 0xFEDCBA;
  const FittedSize size = fittedSize(77, 40, 9, true);
  // Pixels x0 to x1 - 1 of a row as a run's bytes, the first pixel in the high bit.
  const auto bytesOf = [](const std::vector<std::uint32_t>& row, std::size_t x0, std::size_t x1) {
    std::vector<std::uint8_t> bytes((x1 - x0 + 7) / 8 + 1, 0);
    for (std::size_t x = x0; x < x1; ++x) {
      bytes[(x - x0) / 8] |= static_cast<std::uint8_t>(row[x] << (7 - (x - x0) % 8));
    }
    return bytes;
  };
  const auto fit = [&](const std::vector<std::size_t>& cuts) {
    test::RecordingSink sink;
    BoxFitter<test::RecordingSink> fitter(sink, image, size);
    for (const auto& row : rows) {
      EXPECT_TRUE(fitter.beginRow());
      for (std::size_t i = 0; i + 1 < cuts.size(); ++i) {
        const std::vector<std::uint8_t> bytes = bytesOf(row, cuts[i], cuts[i + 1]);
        fitter.putRun(PixelRun<1>{bytes.data(), cuts[i + 1] - cuts[i]});
      }
    }
    EXPECT_TRUE(fitter.finish());
    return sink.rows;
  };
  const test::Rows whole = fit({0, 77});
  EXPECT_EQ(whole.size(), size.rows);
  EXPECT_EQ(fit({0, 3, 10, 11, 50, 77}), whole);
  EXPECT_EQ(fit({0, 8, 13, 77}), whole);
  // Whole rows, as a reader hands them over n at a time, with the last byte's spare bits set.
  std::vector<std::vector<std::uint8_t>> stored;
  for (const auto& row : rows) {
    stored.push_back(bytesOf(row, 0, 77));
    stored.back()[9] |= 0x07;
  }
  for (std::size_t n = 1; n <= kMostRowsAtOnce; ++n) {
    EXPECT_EQ(fitWholeRows(image, size, stored, n), whole) << n << " rows at a time";
  }
}

// Bit fields widened by multiplication, against the masks' own division, for every value of
// channels of every width up to 8 bits, in 16- and 32-bit words.
TEST(Fit, WordsWidenAsTheMasksDo) {
  for (unsigned width = 1; width <= 8; ++width) {
    for (const unsigned bytes : {2u, 4u}) {
      // Red and blue of the width at each end of the word, green of one bit less between them.
      const unsigned top = 8 * bytes;
      const std::uint32_t field = (1u << width) - 1;
      const std::array<std::uint32_t, 3> masks = {field << (top - width), (field >> 1) << width,
                                                  field};
      const ColourMasks colourMasks(masks);
      std::array<WordChannel, 3> channels{};
      ASSERT_TRUE(colourMasks.widening(channels)) << width;
      std::vector<std::uint8_t> words;
      std::vector<std::uint32_t> expected;
      for (std::uint32_t v = 0; v <= field; ++v) {
        const std::uint32_t word = v << (top - width) | (v >> 1) << width | (field - v);
        for (unsigned b = 0; b < bytes; ++b)
          words.push_back(static_cast<std::uint8_t>(word >> 8 * b));
        expected.push_back(colourMasks(word));
      }
      std::vector<std::uint32_t> got(expected.size());
      spellWords(words.data(), bytes, got.size(), channels, got.data());
      EXPECT_EQ(got, expected) << width << " bits in " << bytes << " bytes";
    }
  }
  // Wider channels are widened one by one, as the masks do.
  std::array<WordChannel, 3> channels{};
  EXPECT_FALSE(ColourMasks({0x3FF00000, 0x000FFC00, 0x000003FF}).widening(channels));
}

// 16-bit bit fields fitted from runs that start anywhere in a row, as a reader that cannot hold
// whole rows hands them over, give what whole rows a few at a time give, and the picture's
// colours as the masks spell them.
TEST(Fit, WordsFitAlikeInRunsOrWhole) {
  const std::array<std::uint32_t, 3> masks = {0xFF00, 0x00F0, 0x000F};
  const test::Rows rows = test::randomRows(70, 40, 16, 1);
  ImageInfo image;
  image.width = 70;
  image.rows = 40;
  image.kind = PixelKind::Masked;
  image.bits = 16;
  image.masks = masks;
  const ColourMasks colourMasks(masks);
  const FittedSize size = fittedSize(70, 40, 9, true);
  std::vector<std::vector<std::uint8_t>> stored;
  for (const auto& row : rows) {
    stored.emplace_back();
    for (const std::uint32_t word : row) {
      stored.back().push_back(static_cast<std::uint8_t>(word));
      stored.back().push_back(static_cast<std::uint8_t>(word >> 8));
    }
  }
  const auto inRuns = [&](const std::vector<std::size_t>& cuts) {
    test::RecordingSink sink;
    BoxFitter<test::RecordingSink> fitter(sink, image, size);
    for (const auto& row : stored) {
      EXPECT_TRUE(fitter.beginRow());
      for (std::size_t i = 0; i + 1 < cuts.size(); ++i) {
        fitter.putRun(MaskedRun<2>{row.data() + 2 * cuts[i], cuts[i + 1] - cuts[i], &colourMasks});
      }
    }
    EXPECT_TRUE(fitter.finish());
    return sink.rows;
  };
  const test::Rows expected = referenceFit(
      rows, [&](std::uint32_t word) { return colourMasks(word); }, 9, true);
  EXPECT_EQ(inRuns({0, 70}), expected);
  EXPECT_EQ(inRuns({0, 1, 33, 34, 69, 70}), expected);
  // (Without vector permutes the words go by their colours, a run at a time.)
  test::RecordingSink sink;
  if (!BoxFitter<test::RecordingSink>(sink, image, size).takesWholeRows()) return;
  for (std::size_t n = 1; n <= kMostRowsAtOnce; ++n) {
    EXPECT_EQ(fitWholeRows(image, size, stored, n), expected) << n << " rows at a time";
  }
}

// `count` rows of `length` random bytes.
std::vector<std::vector<std::uint8_t>> randomBytes(std::size_t count, std::size_t length,
                                                   std::mt19937& random) {
  std::vector<std::vector<std::uint8_t>> rows(count, std::vector<std::uint8_t>(length));
  for (auto& row : rows) {
    for (auto& byte : row) byte = static_cast<std::uint8_t>(random());
  }
  return rows;
}

// Column sums by plane from `add`, against each pixel's colour as `colourAt(r, k)` spells it (of
// row r's pixel k, 0xRRGGBB): n rows for each of `rowCounts`, every count up to `longest`, from
// byte `from` of the rows into column 5 of planes `stride` sums apart that hold other sums, added
// to those or overwriting them.
template <class ColourAt, class Add>
void expectPlanesAsSpelled(const std::vector<std::vector<std::uint8_t>>& rows, std::size_t stride,
                           std::size_t from, const std::vector<std::size_t>& rowCounts,
                           std::size_t longest, const ColourAt& colourAt, const Add& add,
                           const std::string& what) {
  for (const std::size_t n : rowCounts) {
    for (std::size_t count = 0; count <= longest; ++count) {
      const bool overwrite = (n + count) % 3 == 0;
      std::vector<std::uint16_t> planes(3 * stride, 0x7000);
      std::vector<std::uint16_t> expected = planes;
      if (overwrite) {
        for (std::size_t c = 0; c < 3; ++c) std::fill_n(&expected[c * stride + 5], count, 0);
      }
      std::vector<const std::uint8_t*> first;
      for (std::size_t r = 0; r < n; ++r) {
        first.push_back(rows[r].data() + from);
        for (std::size_t k = 0; k < count; ++k) {
          const std::uint32_t colour = colourAt(r, k);
          for (std::size_t c = 0; c < 3; ++c) {
            std::uint16_t& sum = expected[c * stride + 5 + k];
            sum = static_cast<std::uint16_t>(sum + ((colour >> 8 * c) & 0xFF));
          }
        }
      }
      add(planes.data() + 5, first.data(), n, count, overwrite);
      ASSERT_EQ(planes, expected) << what << ", " << n << " rows of " << count
                                  << (overwrite ? ", over" : "");
    }
  }
}

// The 16-bit words' column sums by plane, against their colours as the masks spell them: one row
// to more than the walk hands over at once, every count up to past two vectors, from an odd
// column on, added to the planes or overwriting them.
TEST(Fit, WordsAddUpByPlanesAsTheMasksSpellThem) {
  std::mt19937 random(11);
  for (const std::array<std::uint32_t, 3>& masks :
       {std::array<std::uint32_t, 3>{0xF800, 0x07E0, 0x001F},
        std::array<std::uint32_t, 3>{0xFF00, 0x00F0, 0x000F}}) {
    const ColourMasks colourMasks(masks);
    std::array<WordChannel, 3> channels{};
    ASSERT_TRUE(colourMasks.widening(channels));
    ChannelTables tables;
    for (std::uint32_t v = 0; v < 256; ++v) {
      tables.blue[v] = static_cast<std::uint8_t>(colourMasks((v << channels[0].shift) & masks[2]));
      tables.green[v] =
          static_cast<std::uint8_t>(colourMasks((v << channels[1].shift) & masks[1]) >> 8);
      tables.red[v] =
          static_cast<std::uint8_t>(colourMasks((v << channels[2].shift) & masks[0]) >> 16);
    }
    constexpr std::size_t kStride = 90;
    const std::vector<std::vector<std::uint8_t>> rows =
        randomBytes(kMostRowsAtOnce + 1, 2 * kStride, random);
    std::vector<std::size_t> rowCounts(rows.size());
    std::iota(rowCounts.begin(), rowCounts.end(), 1);
    expectPlanesAsSpelled(
        rows, kStride, 6, rowCounts, 70,
        [&](std::size_t r, std::size_t k) {
          return colourMasks(rows[r][6 + 2 * k] | std::uint32_t{rows[r][7 + 2 * k]} << 8);
        },
        [&](std::uint16_t* planes, const std::uint8_t* const* first, std::size_t n,
            std::size_t count, bool overwrite) {
          addWordsToPlanes(planes, kStride, first, n, count, channels, tables, overwrite);
        },
        "masks " + std::to_string(masks[0]));
  }
}

// The 8-, 4- and 2-bit column sums by plane, against the plain spelling: every count of a row up
// to past two vectors, from an odd column on, of one row to more than the walk hands over at
// once, added to the planes or overwriting them; and the planes' boxes, of a column to wider than
// the vector lanes hold.
TEST(Fit, IndicesAddUpByPlanesAsSpelled) {
  std::mt19937 random(7);
  ChannelTables tables;
  for (std::size_t i = 0; i < 256; ++i) {
    tables.blue[i] = static_cast<std::uint8_t>(random());
    tables.green[i] = static_cast<std::uint8_t>(random());
    tables.red[i] = static_cast<std::uint8_t>(random());
  }
  constexpr std::size_t kStride = 200;
  // One row to more than the walk hands over at once, and more than a part of 16-bit sums holds
  // (which wrap as the spelling's do).
  const std::vector<std::vector<std::uint8_t>> rows =
      randomBytes(kMostRowsInPlanes + 3, kStride, random);
  std::vector<std::size_t> rowCounts(kMostRowsAtOnce + 1);
  std::iota(rowCounts.begin(), rowCounts.end(), 1);
  rowCounts.push_back(rows.size());
  for (const unsigned bits : {8u, 4u, 2u}) {
    const unsigned perByte = 8 / bits;
    expectPlanesAsSpelled(
        rows, kStride, 3, rowCounts, 140,
        [&](std::size_t r, std::size_t k) {
          const unsigned index =
              (rows[r][3 + k / perByte] >> (8 - bits * (k % perByte + 1))) & ((1u << bits) - 1);
          return std::uint32_t{tables.blue[index]} | std::uint32_t{tables.green[index]} << 8 |
                 std::uint32_t{tables.red[index]} << 16;
        },
        [&](std::uint16_t* planes, const std::uint8_t* const* first, std::size_t n,
            std::size_t count, bool overwrite) {
          if (bits == 8) {
            addIndicesToPlanes(planes, kStride, first, n, count, tables, overwrite);
          } else {
            addPackedIndicesToPlanes(planes, kStride, first, n, bits, count, tables, overwrite);
          }
        },
        std::to_string(bits) + " bits");
  }
  // Sums of a whole part of rows, and of up to 128 rows, whose words are below 32,768.
  for (const std::uint64_t rows : {std::uint64_t{kMostRowsInPlanes}, std::uint64_t{128}}) {
    const std::size_t width = 70000;
    const auto largest = static_cast<std::uint16_t>(std::min<std::uint64_t>(rows * 0xFF, 0xFFFF));
    std::vector<std::uint16_t> planes(3 * width);
    for (std::size_t k = 0; k < planes.size(); ++k) {
      // The widest box's sums pass 32 bits; boxes of the largest words half a vector wide and
      // less.
      planes[k] = k % width < 4000 ? static_cast<std::uint16_t>(random() % (largest + 1)) : largest;
    }
    // Boxes of many widths; and runs of boxes at most half a vector wide, which go eight at a
    // time, broken by a wider one and ending in fewer than eight, in both kinds of words.
    std::vector<std::uint64_t> narrow = {3};
    for (const std::uint64_t step : {16, 1,  13, 14, 15, 2,  16, 7,  9,  16, 3,  16, 16,
                                     16, 11, 5,  17, 13, 14, 13, 14, 13, 14, 13, 14, 13}) {
      narrow.push_back(narrow.back() + step);
    }
    narrow.push_back(3990);
    for (std::uint64_t x = 0; x < 19; ++x) narrow.push_back(narrow.back() + 1 + x % 16);
    narrow.push_back(width);
    for (const std::vector<std::uint64_t>& bounds :
         {std::vector<std::uint64_t>{0, 1, 2, 17, 33, 64, 97, 200, 4000, 4016, 4029, width},
          narrow}) {
      std::vector<std::uint64_t> sums(3 * (bounds.size() - 1), 5);
      std::vector<std::uint64_t> expected = sums;
      for (std::size_t x = 0; x + 1 < bounds.size(); ++x) {
        for (std::size_t c = 0; c < 3; ++c) {
          for (std::uint64_t k = bounds[x]; k < bounds[x + 1]; ++k) {
            expected[3 * x + c] += planes[c * width + k];
          }
        }
      }
      addPlanesToBoxes(planes.data(), width, bounds.data(), bounds.size() - 1, sums.data(), rows);
      EXPECT_EQ(sums, expected) << rows << " rows, " << bounds.size() - 1 << " boxes";
    }
  }
}

TEST(Fit, APictureWithoutRowsGivesItsOwnPage) {
  const test::Bytes bytes = makeBmp({.bitsPerPixel = 8, .rows = {}});
  std::string fitted;
  std::string plain;
  ASSERT_FALSE(convertBytes(bytes, "p.bmp", fittedTo(kWidened, 3), fitted));
  ASSERT_FALSE(convertBytes(bytes, "p.bmp", kWidened, plain));
  EXPECT_EQ(fitted, plain);
}

// Every kind of run through the ShownRunAdapter, which hands on the pixel rule's (number, colour)
// pairs, makes the same body in either markup, fitted or not, as the sinks' own fast paths make
// of it: the rule and the fast paths say the same.
TEST(PixelRule, TheAdapterMakesThePagesTheFastPathsMake) {
  const auto palette = [](std::size_t n) { return test::colourTable(n, 0x2F1D37, 0xAB000000); };
  struct Case {
    const char* name;
    test::Bytes bmp;
  };
  const std::vector<Case> cases = {
      {"1-bit",
       makeBmp({.bitsPerPixel = 1, .rows = test::randomRows(70, 9, 1, 3), .palette = palette(2)})},
      {"4-bit",
       makeBmp({.bitsPerPixel = 4, .rows = test::randomRows(70, 9, 4, 3), .palette = palette(16)})},
      {"8-bit",
       makeBmp(
           {.bitsPerPixel = 8, .rows = test::randomRows(70, 9, 8, 3), .palette = palette(256)})},
      {"RLE8", test::makeRle(test::randomRows(200, 9, 8, 90), 8, palette(256))},
      {"16-bit fields", makeBmp({.bitsPerPixel = 16,
                                 .rows = test::randomRows(70, 9, 16, 3),
                                 .compression = 3,
                                 .masks = {0xF800, 0x07E0, 0x001F}})},
      {"24-bit", makeBmp({.bitsPerPixel = 24, .rows = test::randomRows(70, 9, 24, 3)})},
      {"32-bit", makeBmp({.bitsPerPixel = 32, .rows = test::randomRows(70, 9, 32, 3)})},
      {"32-bit fields", makeBmp({.bitsPerPixel = 32,
                                 .rows = test::randomRows(70, 9, 32, 3),
                                 .compression = 3,
                                 .masks = {0x3FF00000, 0x000FFC00, 0x3FF}})},
  };
  // The body as the conversion writes it, each run handed to the page's sink (or the fitter)
  // straight or through the adapter.
  const auto bodyOf = [](const test::Bytes& bmp, const Settings& settings, bool adapted) {
    MemorySource source(bmp);
    ByteReader input(source);
    BmpDecoder decoder(input);
    EXPECT_FALSE(decoder.readHeader(settings.reader));
    const ConversionPlan plan = planConversion(decoder.image(), settings);
    const ImageInfo numbers = plan.fitted ? fittedImage(*plan.fitted) : decoder.image();
    std::string text;
    StringOutput output(text);
    std::vector<char> buffer(ColourRunEncoder::kLargestText);
    PageWriter page(output, buffer);
    withPageStyle(settings.style.markup, [&](auto style) {
      using Style = decltype(style);
      typename Style::Encoder encoder = Style::encoder(page, numbers, plan, settings);
      const auto pour = [&](auto& sink) {
        if (!adapted) return decoder.decode(sink);
        ShownRunAdapter adapter(sink, decoder.image());
        return decoder.decode(adapter);
      };
      if (plan.fitted) {
        BoxFitter fitter(encoder, decoder.image(), *plan.fitted);
        EXPECT_FALSE(pour(fitter));
        EXPECT_TRUE(fitter.finish());
      } else {
        EXPECT_FALSE(pour(encoder));
      }
      Style::finish(encoder);
    });
    EXPECT_TRUE(page.flush());
    return text;
  };
  for (const Case& c : cases) {
    for (const Markup markup : {Markup::Classic, Markup::Styled}) {
      for (const std::uint32_t columns : {0u, 9u}) {
        Settings settings = fittedTo(kWidened, columns, Formats::Every);
        settings.style.markup = markup;
        const std::string direct = bodyOf(c.bmp, settings, false);
        EXPECT_GT(direct.size(), 100u) << c.name;
        EXPECT_EQ(bodyOf(c.bmp, settings, true), direct)
            << c.name << (markup == Markup::Styled ? ", styled" : ", classic") << ", " << columns
            << " columns";
      }
    }
  }
}

struct NameCase {
  const char* path;
  const char* page;
};

void PrintTo(const NameCase& c, std::ostream* os) {
  *os << c.path;
}

class OutputName : public testing::TestWithParam<NameCase> {};

TEST_P(OutputName, CutsTheFileNameAtItsFirstDot) {
  EXPECT_EQ(outputNameFor(GetParam().path), GetParam().page);
}

INSTANTIATE_TEST_SUITE_P(
    Paths, OutputName,
    testing::Values(NameCase{"pic.bmp", "pic.html"}, NameCase{"pic", "pic.html"},
                    NameCase{"my.pic.bmp", "my.html"}, NameCase{".pic.bmp", ".pic.html"},
                    NameCase{"../pics/cat.bmp", "../pics/cat.html"},
                    NameCase{"sub.dir/pic.bmp", "sub.dir/pic.html"},
                    NameCase{"/abs/x.y.z", "/abs/x.html"}, NameCase{"./.hidden", "./.hidden.html"},
                    NameCase{"x.html", "x.html"}, NameCase{"a", "a.html"}));

}  // namespace
}  // namespace quorvel
