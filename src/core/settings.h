// What a command line or the questions decide about a conversion, in four parts: how the page
// looks, what the styled page alone says, what it is fitted to, and which pictures the reader
// takes.
#pragma once

#include <cstdint>

namespace quorvel {

inline constexpr std::uint32_t kBlackBackground = 0x000000;
inline constexpr std::uint32_t kWhiteBackground = 0xFFFFFF;
inline constexpr std::int32_t kWideningOffset = 10;

// Classic: a font tag a colour run, no style sheet, as the classic command line has always
// written. Styled: monospace text painted by the picture (see page/styled_page.h). Terminal: no
// page but text with ANSI colours, for the terminal (see page/terminal_text.h).
enum class Markup : std::uint8_t { Classic, Styled, Terminal };

// The colours the terminal text is written in: 24-bit SGR, the nearest of the 256-colour cube
// and grey ramp, the nearest of the 16 ANSI colours, or none (the digits alone).
enum class TerminalColours : std::uint8_t { Truecolor, Palette256, Palette16, None };

// What only the terminal text says.
struct TerminalOptions {
  TerminalColours colours = TerminalColours::Truecolor;
  bool nameLine = false;  // the picture's name on a line before it (one of several)
  // Whether an animation plays in place, where the text goes to a terminal; else its first frame
  // is drawn, as for a file or a pipe.
  bool playsFrames = false;
  // Under --fill (StyledOptions::fill) each cell's background is its colour, its digits a shade.
};

// What every page's markup says.
struct PageStyle {
  std::uint32_t backgroundColor = kBlackBackground;  // 0xRRGGBB
  std::int32_t digitOffset = 0;  // added to every pixel's digit; kWideningOffset makes two digits
  Markup markup = Markup::Classic;
};

// What only the styled page says.
struct StyledOptions {
  bool fill = false;       // each cell painted in its colour, the digits in a shade of it
  bool fitWindow = false;  // the digits scaled so that the picture is the window's width
};

// The option command line's page: styled, each cell filled; in the given colours.
inline constexpr PageStyle defaultStyledPage(std::uint32_t background, std::int32_t digitOffset) {
  return {background, digitOffset, Markup::Styled};
}
inline constexpr StyledOptions kDefaultStyledOptions = {true, false};

struct Fit {
  std::uint32_t columns = 0;  // the most numbers a line; 0 for the picture's own width
  std::uint32_t rows = 0;     // the most lines, where the columns must shrink to keep to them
  // The shape of a number's cell of one digit, its width to its height: a terminal's cell where
  // it says, else a monospace font's, about 1:2.
  std::uint32_t cellWidth = 1;
  std::uint32_t cellHeight = 2;
};

// Which pictures the reader takes. Classic: uncompressed 1, 2, 4, 8, 24 and 32 bits, the first two
// bytes never examined. Every: RLE8, RLE4 and bit fields (16-bit pictures included) too, and a
// file that does not start with "BM" is no BMP picture.
enum class Formats : std::uint8_t { Classic, Every };

// The most pixels a picture of a compressed format (PNG, JPEG, GIF, WebP) may have: a file of a
// few kilobytes can claim billions, and the page would take the disk. 2^30 is a picture of
// 32768 x 32768.
inline constexpr std::uint64_t kMostPixels = std::uint64_t{1} << 30;

struct ReaderOptions {
  Formats formats = Formats::Classic;
  std::uint64_t mostPixels = kMostPixels;
  // Whether a picture's colour profile or code points make its colours sRGB (--no-profile: the
  // stored values are drawn).
  bool profiles = true;
  // Whether an animation's page plays every frame (--first-frame: it draws the first, as a still
  // picture's).
  bool everyFrame = true;
};

struct Settings {
  PageStyle style;
  StyledOptions styled;
  Fit fit;
  ReaderOptions reader;
  TerminalOptions terminal = {};  // of terminal text alone
};

}  // namespace quorvel
