// The styled page read back: each block's text is its rows' numbers, and each block's picture
// (the BMP in its data: URL) is exactly those rows' colours; the geometry the style sheet states;
// the --fill shade; and the size at which each markup gets the slow-page note.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "bmp_builder.h"
#include "page/conversion.h"
#include "page/styled_page.h"
#include "picture_writers.h"
#include "styled_blocks.h"

namespace quorvel {
namespace {

using test::Block;
using test::blocksOf;
using test::makeBmp;

Settings styledSettings(std::int32_t offset, std::uint32_t columns = 0, bool fill = false) {
  Settings settings;
  settings.style.digitOffset = offset;
  settings.style.markup = Markup::Styled;
  settings.styled.fill = fill;
  settings.fit.columns = columns;
  settings.reader.formats = Formats::Every;
  return settings;
}

struct PictureCase {
  const char* name;
  test::BmpSpec spec;
  Settings settings;
  // The page's numbers and colours, row by row.
  std::vector<std::vector<std::uint32_t>> colours;
  std::vector<std::string> numbers;
};

class StyledPicture : public testing::TestWithParam<PictureCase> {};

TEST_P(StyledPicture, BlocksHoldTheNumbersAndTheirColours) {
  const PictureCase& c = GetParam();
  std::string page;
  ASSERT_FALSE(convertBytes(makeBmp(c.spec), "p.bmp", c.settings, page));
  const std::vector<Block> blocks = blocksOf(page);
  std::vector<std::string> lines;
  std::vector<std::vector<std::uint32_t>> colours;
  for (const Block& block : blocks) {
    ASSERT_EQ(block.pictures.size(), c.settings.styled.fill ? 2u : 1u);
    ASSERT_EQ(block.lines.size(), block.height);
    const std::vector<std::uint32_t>& picture = block.pictures.back();
    for (std::size_t y = 0; y < block.height; ++y) {
      lines.push_back(block.lines[y]);
      const auto row = picture.begin() + static_cast<std::ptrdiff_t>(y * block.width);
      colours.emplace_back(row, row + static_cast<std::ptrdiff_t>(block.width));
      if (c.settings.styled.fill) {
        // The top layer is each cell's shade, for the digits.
        for (std::size_t x = 0; x < block.width; ++x) {
          const std::size_t at = y * block.width + x;
          EXPECT_EQ(block.pictures[0][at], contrastShade(picture[at], kBlackBackground));
        }
      }
    }
  }
  EXPECT_EQ(lines, c.numbers);
  EXPECT_EQ(colours, c.colours);
  EXPECT_TRUE(page.ends_with(" Bits per pixel: " + std::to_string(c.spec.bitsPerPixel) +
                             " </span></p>\n</body>\n</html>\n"));
}

// 40 rows of 3: two blocks, the second of 8 rows.
test::Rows tallRows() {
  return test::makeRows(
      3, 40, [](int x, int y) { return static_cast<std::uint32_t>(x * 7 + y * 0x010300); });
}
std::vector<std::vector<std::uint32_t>> tallColours() {
  return tallRows();
}
std::vector<std::string> numbersOf(const test::Rows& rows, int offset) {
  std::vector<std::string> lines;
  for (const auto& row : rows) {
    std::string line;
    for (const std::uint32_t v : row)
      line += std::to_string(v % 10 + static_cast<unsigned>(offset));
    lines.push_back(line);
  }
  return lines;
}
std::vector<std::string> tallNumbers(int offset) {
  return numbersOf(tallRows(), offset);
}
// Rows wider than the vector loops take at once, of values ending in every digit.
test::Rows wideRows() {
  return test::makeRows(150, 3, [](int x, int y) {
    return static_cast<std::uint32_t>(x * 0x010203 + y * 0x3F0711) & 0xFFFFFF;
  });
}

INSTANTIATE_TEST_SUITE_P(
    Pictures, StyledPicture,
    testing::Values(
        // Index 0 is a colour of its own here, not the classic head's black.
        PictureCase{"ColourTable",
                    {.bitsPerPixel = 8,
                     .rows = {{0, 1, 2}, {2, 2, 0}},
                     .palette = {0x102030, 0xFFFFFF, 0x00FF00}},
                    styledSettings(kWideningOffset),
                    {{0x102030, 0xFFFFFF, 0x00FF00}, {0x00FF00, 0x00FF00, 0x102030}},
                    {"101112", "121210"}},
        PictureCase{"FourthByteIsNoColour",
                    {.bitsPerPixel = 32, .rows = {{0xFF123456, 0x00ABCDEF}}},
                    styledSettings(0),
                    {{0x123456, 0xABCDEF}},
                    // The whole words' last digits: 4279383126 and 11259375.
                    {"65"}},
        PictureCase{"Fitted",
                    {.rows = {{0x000000, 0x0000FF, 0xFF0000, 0xFF0000},
                              {0x000002, 0x000005, 0x00FF00, 0x00FF01}}},
                    styledSettings(kWideningOffset, 2),
                    {{0x000042, 0x808000}},
                    {"1616"}},
        PictureCase{
            "TwoBlocks", {.rows = tallRows()}, styledSettings(0), tallColours(), tallNumbers(0)},
        PictureCase{"WideRowsWidened",
                    {.rows = wideRows()},
                    styledSettings(kWideningOffset),
                    wideRows(),
                    numbersOf(wideRows(), kWideningOffset)},
        PictureCase{"WideRows",
                    {.rows = wideRows()},
                    styledSettings(0),
                    wideRows(),
                    numbersOf(wideRows(), 0)},
        PictureCase{"Filled",
                    {.rows = tallRows()},
                    styledSettings(kWideningOffset, 0, true),
                    tallColours(),
                    tallNumbers(kWideningOffset)}),
    [](const auto& info) { return std::string(info.param.name); });

// A background of one's own is the page's, and what a picture's alpha is composited over.
TEST(StyledPage, TheBackgroundShowsThroughAlpha) {
  test::PngSpec png{6, 8, 3, 1};
  png.samples = {255, 0, 0, 255, 255, 0, 0, 0, 255, 0, 0, 128};  // opaque, clear, half
  Settings settings = styledSettings(0);
  settings.style.backgroundColor = 0x336699;
  std::string page;
  ASSERT_FALSE(convertBytes(test::makePng(png), "p.png", settings, page));
  EXPECT_NE(page.find("body{background:#336699;"), std::string::npos);
  const std::vector<Block> blocks = blocksOf(page);
  ASSERT_EQ(blocks.size(), 1u);
  // c' = (c * a + bg * (255 - a) + 127) div 255: red 255 at 128 over 0x33 is 153, blue 0 over
  // 0x99 is 76.
  EXPECT_EQ(blocks[0].pictures[0], (std::vector<std::uint32_t>{0xFF0000, 0x336699, 0x99334C}));
}

// A row wider than a tile is a line of tiles side by side, so that what is held stays small.
TEST(StyledPage, TheWidestRowsAreCutIntoTiles) {
  constexpr int kWidth = 40000;  // tiles of 16384, 16384 and 7232 cells
  const test::Rows rows = test::makeRows(
      kWidth, 2, [](int x, int y) { return static_cast<std::uint32_t>((x / 3 + y) % 2); });
  std::string page;
  ASSERT_FALSE(
      convertBytes(makeBmp({.bitsPerPixel = 1, .rows = rows, .palette = {0x0000FF, 0xFFFF00}}),
                   "p.bmp", styledSettings(0), page));
  EXPECT_NE(page.find(".q>.r{display:flex}"), std::string::npos);
  std::size_t row = 0;
  for (std::size_t at = page.find("<div class=\"r\">"); at != std::string::npos;
       at = page.find("<div class=\"r\">", at + 1), ++row) {
    const std::size_t end = page.find("</div>\n", page.find("</div></div>", at));
    const std::vector<Block> tiles = blocksOf(page.substr(at + 15, end - at - 15));
    ASSERT_EQ(tiles.size(), 3u);
    EXPECT_EQ(tiles[0].width, 16384u);
    EXPECT_EQ(tiles[1].width, 16384u);
    EXPECT_EQ(tiles[2].width, 7232u);
    std::string line;
    std::vector<std::uint32_t> colours;
    for (const Block& tile : tiles) {
      ASSERT_EQ(tile.lines.size(), 1u);
      line += tile.lines[0];
      colours.insert(colours.end(), tile.pictures[0].begin(), tile.pictures[0].end());
    }
    ASSERT_LT(row, rows.size());
    std::string numbers;
    std::vector<std::uint32_t> expected;
    for (const std::uint32_t v : rows[row]) {
      numbers += static_cast<char>('0' + v);
      expected.push_back(v == 0 ? 0x0000FF : 0xFFFF00);
    }
    EXPECT_EQ(line, numbers) << row;
    EXPECT_EQ(colours, expected) << row;
  }
  EXPECT_EQ(row, 2u);
}

// Lines are whole pixels high, and each cell as wide as makes it its pixels' shape.
TEST(StyledLayout, CellsHaveTheirPixelsShape) {
  struct Case {
    const char* name;
    std::uint64_t width, height, columns, rows;
    std::int32_t offset;
    std::uint64_t lineHeight;
    double cellAspect;
    std::uint64_t blockRows;
  };
  for (const Case& c : {
           // Two digits a square pixel: 12 px wide, one line high.
           Case{"OwnSizeWidened", 600, 400, 600, 400, kWideningOffset, 12, 1.0, 32},
           // One digit a square pixel would make lines of 6 px: the cell is widened to 11.
           Case{"OwnSizeNarrow", 600, 400, 600, 400, 0, 11, 1.0, 32},
           // Fitted without widening, a box is about twice as tall as wide: one digit of 6 px
           // makes 11.86 px, to the nearest pixel.
           Case{"FittedNarrow", 640, 427, 80, 27, 0, 12, 427.0 * 80 / (640.0 * 27), 32},
           // Boxes a little flatter than square: 11.86 px again, not 11.
           Case{"FittedFlat", 120, 83, 60, 42, kWideningOffset, 12, 83.0 * 60 / (120.0 * 42), 32},
           // Wide rows make blocks of fewer of them.
           Case{"Wide", 20000, 10, 20000, 10, kWideningOffset, 12, 1.0, 3},
       }) {
    ImageInfo picture = directImage(c.width, c.height);
    PageStyle style;
    style.digitOffset = c.offset;
    const StyledLayout layout = styledLayout(picture, c.columns, c.rows, style);
    EXPECT_EQ(layout.lineHeight, c.lineHeight) << c.name;
    EXPECT_DOUBLE_EQ(layout.cellAspect, c.cellAspect) << c.name;
    EXPECT_DOUBLE_EQ(layout.cellWidth, static_cast<double>(c.lineHeight) / c.cellAspect) << c.name;
    EXPECT_EQ(layout.blockRows, c.blockRows) << c.name;
    EXPECT_EQ(layout.numberLength, c.offset == 0 ? 1u : 2u) << c.name;
  }
}

// Every count up to past three vectors' worth, so that each part of a last vector is met, and
// values from both ends of the range: the digits and the copy of the pixels, and nothing written
// past the count.
TEST(StyledPage, LastDigitsAreTheValuesOwn) {
  std::vector<std::uint8_t> pixels;
  std::uint32_t seed = 7;
  for (std::size_t i = 0; i < 100; ++i) {
    seed = seed * 1664525 + 1013904223;
    const std::uint32_t v = i % 5 == 0 ? 0xFFFFFF - static_cast<std::uint32_t>(i) : seed >> 8;
    for (int b = 0; b < 3; ++b) pixels.push_back(static_cast<std::uint8_t>(v >> (8 * b)));
  }
  for (std::size_t count = 0; count <= 100; ++count) {
    std::vector<std::uint8_t> digits(101, 0xEE);
    std::vector<std::uint8_t> copy(pixels.size() + 1, 0xEE);
    lastDigits(pixels.data(), count, digits.data(), copy.data());
    EXPECT_TRUE(std::equal(pixels.begin(), pixels.begin() + 3 * count, copy.begin())) << count;
    ASSERT_EQ(copy[3 * count], 0xEE) << count;
    for (std::size_t i = 0; i < count; ++i) {
      const std::uint32_t v = pixels[3 * i] | pixels[3 * i + 1] << 8 | pixels[3 * i + 2] << 16;
      ASSERT_EQ(digits[i], v % 10) << "pixel " << i << " of " << count;
    }
    ASSERT_EQ(digits[count], 0xEE) << count;
  }
}

// 8-bit indices' digits and colours against their tables: every count to past three vectors'
// worth, indices of both halves of the table, and nothing written past either end.
TEST(StyledPage, IndexDigitsAreLookedUp) {
  IndexTables tables;
  std::uint32_t seed = 11;
  for (std::size_t i = 0; i < 256; ++i) {
    seed = seed * 1664525 + 1013904223;
    tables.blue[i] = static_cast<std::uint8_t>(seed >> 8);
    tables.green[i] = static_cast<std::uint8_t>(seed >> 16);
    tables.red[i] = static_cast<std::uint8_t>(seed >> 24);
    tables.digit[i] = static_cast<std::uint8_t>(i % 10);
  }
  std::vector<std::uint8_t> indices;
  for (std::size_t i = 0; i < 200; ++i) {
    seed = seed * 1664525 + 1013904223;
    indices.push_back(static_cast<std::uint8_t>(i % 7 == 0 ? 255 - i : seed >> 24));
  }
  for (std::size_t count = 0; count <= indices.size(); ++count) {
    std::vector<std::uint8_t> digits(count + 1, 0xEE);
    std::vector<std::uint8_t> pixels(3 * count + 1, 0xEE);
    indexDigits(indices.data(), count, tables, digits.data(), pixels.data());
    for (std::size_t i = 0; i < count; ++i) {
      const std::uint8_t index = indices[i];
      ASSERT_EQ(digits[i], index % 10) << "index " << i << " of " << count;
      const std::array<std::uint8_t, 3> colour = {tables.blue[index], tables.green[index],
                                                  tables.red[index]};
      ASSERT_TRUE(std::equal(colour.begin(), colour.end(), pixels.begin() + 3 * i))
          << "index " << i << " of " << count;
    }
    ASSERT_EQ(digits[count], 0xEE) << count;
    ASSERT_EQ(pixels[3 * count], 0xEE) << count;
  }
}

TEST(FillShade, MovesEachCellFarEnoughFromItsDigits) {
  struct Case {
    const char* name;
    std::uint32_t colour, background, shade;
  };
  for (const Case& c : {
           Case{"WhiteOnBlackTowardTheBackground", 0xFFFFFF, 0x000000, 0xB2B2B2},
           // A dark cell takes a contrast in proportion to its luminance, 16 at the least: black
           // on black is lifted by 16, not to a grey haze.
           Case{"BlackOnBlackTowardWhiteByTheLeast", 0x000000, 0x000000, 0x101010},
           // Luminance 64 on black: toward black by 56 x 64 / 112 = 32.
           Case{"DarkGreyByItsShare", 0x404040, 0x000000, 0x202020},
           // Luminance 112 and over: 56, and at least 30% of the way.
           Case{"MidGreyByTheWhole", 0x707070, 0x000000, 0x383838},
           Case{"WhiteOnWhiteTowardBlack", 0xFFFFFF, 0xFFFFFF, 0xB2B2B2},
           // Luminance 95: a contrast of 47, toward white.
           Case{"TheBackgroundItselfTowardWhite", 0x336699, 0x336699, 0x6F93B7},
       }) {
    EXPECT_EQ(contrastShade(c.colour, c.background), c.shade) << c.name;
  }
}

// The credit line's blue and the file facts' grey, or what reads instead, at 4.5:1 or more.
TEST(StyledPage, TheClosingLinesReadOnEveryBackground) {
  struct Case {
    std::uint32_t background, credit, facts;
  };
  for (const Case& c : {Case{0x000000, 0x8AB4FF, 0xD7D7D7}, Case{0xFFFFFF, 0x0000FF, 0x595959},
                        Case{0x336699, 0xFFFFFF, 0xFFFFFF}, Case{0x777777, 0x000000, 0x000000},
                        Case{0xFFFF00, 0x0000FF, 0x595959}}) {
    EXPECT_EQ(readableColour({0x0000FF, 0x8AB4FF}, c.background), c.credit) << c.background;
    EXPECT_EQ(readableColour({0xD7D7D7, 0x595959}, c.background), c.facts) << c.background;
  }
}

TEST(SlowPageNote, EachMarkupHasItsOwnThreshold) {
  Settings classic;
  Settings styled;
  styled.style.markup = Markup::Styled;
  Settings filled = styled;
  filled.styled.fill = true;
  const auto slow = [](std::uint64_t numbers, const Settings& settings) {
    return planConversion(directImage(numbers / 100, 100), settings).slowToShow;
  };
  EXPECT_FALSE(slow(kManyClassicNumbers, classic));
  EXPECT_TRUE(slow(kManyClassicNumbers + 100, classic));
  EXPECT_FALSE(slow(kManyClassicNumbers + 100, styled));
  EXPECT_FALSE(slow(kManyStyledNumbers, styled));
  EXPECT_TRUE(slow(kManyStyledNumbers + 100, styled));
  EXPECT_FALSE(slow(kManyFilledNumbers, filled));
  EXPECT_TRUE(slow(kManyFilledNumbers + 100, filled));
  EXPECT_FALSE(slow(kManyFilledNumbers + 100, styled));
}

}  // namespace
}  // namespace quorvel
