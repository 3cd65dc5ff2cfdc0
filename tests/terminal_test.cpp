// The terminal text: each cell's escapes in every colour mode, with and without --fill and
// widening, against a tiny picture; an escape only where a colour changes; every line's end.
#include <gtest/gtest.h>

#include <string>

#include "bmp_builder.h"
#include "page/conversion.h"
#include "page/styled_page.h"
#include "page/terminal_text.h"
#include "pixels/fitted_size.h"

namespace quorvel {
namespace {

// Two rows of three: a dark blue-grey twice (one escape for both), then red; green twice, blue.
// Their numbers' last digits: 0x102030 is 1056816, 0xFF0000 16711680, 0x00FF00 65280, 0x0000FF 255.
const test::Bytes kPicture =
    test::makeBmp({.rows = {{0x102030, 0x102030, 0xFF0000}, {0x00FF00, 0x00FF00, 0x0000FF}}});

std::string text(TerminalColours colours, bool fill, bool widened) {
  Settings settings;
  settings.style = {kBlackBackground, widened ? kWideningOffset : 0, Markup::Terminal};
  settings.styled.fill = fill;
  settings.reader.formats = Formats::Every;
  settings.terminal.colours = colours;
  std::string out;
  EXPECT_FALSE(convertBytes(kPicture, "p", settings, out));
  return out;
}

std::string truecolor(int layer, std::uint32_t c) {
  return std::to_string(layer) + ";2;" + std::to_string(c >> 16) + ";" +
         std::to_string((c >> 8) & 0xFF) + ";" + std::to_string(c & 0xFF);
}

struct EscapeCase {
  const char* name;
  TerminalColours colours;
  bool fill;
  bool widened;
  std::string expected;
};

std::vector<EscapeCase> escapeCases() {
  const std::string reset = "\x1b[0m\n";
  // The filled cells' digits are in the page's contrasting shade of the cell.
  const auto filled = [&](std::uint32_t c) {
    return "\x1b[" + truecolor(38, contrastShade(c, kBlackBackground)) + ";" + truecolor(48, c) +
           "m";
  };
  return {
      {"Truecolor", TerminalColours::Truecolor, false, false,
       "\x1b[38;2;16;32;48m66\x1b[38;2;255;0;0m0" + reset +
           "\x1b[38;2;0;255;0m00\x1b[38;2;0;0;255m5" + reset},
      {"TruecolorFilledWidened", TerminalColours::Truecolor, true, true,
       filled(0x102030) + "1616" + filled(0xFF0000) + "10" + reset + filled(0x00FF00) + "1010" +
           filled(0x0000FF) + "15" + reset},
      // The nearest of the grey ramp (234, 28 grey) and the cube (196 red, 46 green, 21 blue).
      {"Palette256", TerminalColours::Palette256, false, false,
       "\x1b[38;5;234m66\x1b[38;5;196m0" + reset + "\x1b[38;5;46m00\x1b[38;5;21m5" + reset},
      // Black, bright red and bright green, and blue: the digits' codes, then the cells'.
      {"Palette16", TerminalColours::Palette16, false, true,
       "\x1b[30m1616\x1b[91m10" + reset + "\x1b[92m1010\x1b[34m15" + reset},
      {"None", TerminalColours::None, true, false, "660\n005\n"},
  };
}

class Escapes : public testing::TestWithParam<EscapeCase> {};

TEST_P(Escapes, AreWrittenWhereAColourChangesAndEveryLineIsReset) {
  const EscapeCase& c = GetParam();
  EXPECT_EQ(text(c.colours, c.fill, c.widened), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Modes, Escapes, testing::ValuesIn(escapeCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// The palettes' nearest colours at values worked out by hand.
TEST(Palettes, NearestColours) {
  EXPECT_EQ(nearestOf256(0x000000), 16u);
  EXPECT_EQ(nearestOf256(0xFFFFFF), 231u);
  EXPECT_EQ(nearestOf256(0x808080), 244u);  // the ramp's 128 grey, nearer than the cube's 135
  EXPECT_EQ(nearestOf256(0x5F87AF), 67u);   // exactly a cube colour: 95, 135, 175
  EXPECT_EQ(colourOf256(67), 0x5F87AFu);
  EXPECT_EQ(nearestOf16(0xF00000), 9u);
  EXPECT_EQ(nearestOf16(0x101010), 0u);
  EXPECT_EQ(colourOf16(12), 0x5C5CFFu);
}

// Into a terminal's rows less one: the columns shrink until the picture's shape fits them.
TEST(TerminalFit, KeepsToTheRowsAndTheCellsShape) {
  // 40 x 40 in 10 numbers a line and 9 rows, cells of 1:2: ten rows would be too many.
  FittedSize size = fittedWithin(40, 40, 10, 9, true, 1, 2);
  EXPECT_EQ(size.columns, 9u);
  EXPECT_EQ(size.rows, 9u);
  // Square cells make a widened number twice as wide as tall: half the rows a column.
  size = fittedWithin(40, 40, 10, 9, true, 1, 1);
  EXPECT_EQ(size.columns, 4u);
  EXPECT_EQ(size.rows, 8u);
  // A wide picture is limited by the columns alone.
  size = fittedWithin(400, 40, 10, 9, true, 1, 2);
  EXPECT_EQ(size.columns, 10u);
  EXPECT_EQ(size.rows, 1u);
}

}  // namespace
}  // namespace quorvel
