/*
 * Writes rows of numbers as coloured digits, one line of text a row. beginRow() closes the line
 * before it and forgets that line's colours, putRun() works out each pixel's colours and passes
 * them to setColours(), and finish() closes the last line, so it has to come after the last run.
 * In the palette modes colours become palette indices before they are compared, so differing
 * pixels that land on one entry share an escape.
 */
#include "page/terminal_text.h"

#include <array>
#include <cstdio>

#include "page/styled_page.h"

namespace quorvel {

namespace {

// The cube's six levels, and what the 16 ANSI colours are by xterm's defaults.
constexpr std::array<std::uint32_t, 6> kCubeLevels = {0, 95, 135, 175, 215, 255};
// Bits 1, 2 and 4 of an index stand for red, green and blue: entry 3 is red and green, 0xCDCD00.
constexpr std::array<std::uint32_t, 16> kAnsi = {
    0x000000, 0xCD0000, 0x00CD00, 0xCDCD00, 0x0000EE, 0xCD00CD, 0x00CDCD, 0xE5E5E5,
    0x7F7F7F, 0xFF0000, 0x00FF00, 0xFFFF00, 0x5C5CFF, 0xFF00FF, 0x00FFFF, 0xFFFFFF};

// The squared distance over the three channels, enough to rank colours without a root. It is at
// most 3 x 255 x 255 = 195075.
std::uint32_t distance(std::uint32_t a, std::uint32_t b) {
  std::uint32_t sum = 0;
  for (unsigned shift = 0; shift < 24; shift += 8) {
    const int d = static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF);
    sum += static_cast<std::uint32_t>(d * d);
  }
  return sum;
}

// The cube level nearest to a channel's value.
unsigned nearestLevel(std::uint32_t v) {
  unsigned best = 0;
  for (unsigned i = 1; i < kCubeLevels.size(); ++i) {
    const auto gap = [&](unsigned k) {
      return v > kCubeLevels[k] ? v - kCubeLevels[k] : kCubeLevels[k] - v;
    };
    // A tie keeps the lower level: 115 is 20 from both 95 and 135 and gives 95.
    if (gap(i) < gap(best)) best = i;
  }
  return best;
}

}  // namespace

// `index` must be under 256. Entry 208 is 192 in the cube, levels 5, 2 and 0: 0xFF8700.
std::uint32_t colourOf256(unsigned index) {
  if (index < 16) return kAnsi[index];
  if (index >= 232) {
    const std::uint32_t level = 8 + 10 * (index - 232);
    return level << 16 | level << 8 | level;
  }
  const unsigned cube = index - 16;
  return kCubeLevels[cube / 36] << 16 | kCubeLevels[cube / 6 % 6] << 8 | kCubeLevels[cube % 6];
}

std::uint32_t colourOf16(unsigned index) {
  return kAnsi[index & 15];
}

// Each channel's nearest level makes the cube's nearest colour, as the squared distance is a sum
// over channels. 0x646464 has 95s there, at distance 75, but grey 98 is at 12, so it gives 241.
unsigned nearestOf256(std::uint32_t colour) {
  const unsigned r = nearestLevel((colour >> 16) & 0xFF);
  const unsigned g = nearestLevel((colour >> 8) & 0xFF);
  const unsigned b = nearestLevel(colour & 0xFF);
  const unsigned cube = 16 + 36 * r + 6 * g + b;
  // The grey ramp's nearest to the colour's mean, 8 to 238 by tens.
  const std::uint32_t mean =
      (((colour >> 16) & 0xFF) + ((colour >> 8) & 0xFF) + (colour & 0xFF)) / 3;
  // The test for a mean under 8 comes first because the unsigned subtraction would wrap; adding 5
  // rounds to the nearest step.
  const unsigned step = mean < 8 ? 0 : mean > 238 ? 23 : (mean - 8 + 5) / 10;
  const unsigned greyIndex = 232 + std::min(step, 23u);
  return distance(colourOf256(greyIndex), colour) < distance(colourOf256(cube), colour) ? greyIndex
                                                                                        : cube;
}

unsigned nearestOf16(std::uint32_t colour) {
  unsigned best = 0;
  for (unsigned i = 1; i < kAnsi.size(); ++i) {
    if (distance(kAnsi[i], colour) < distance(kAnsi[best], colour)) best = i;
  }
  return best;
}

TerminalText::TerminalText(PageWriter& page, const PageStyle& style, const TerminalOptions& options,
                           bool fill)
    : page_(page),
      options_(options),
      fill_(fill),
      pageBackground_(style.backgroundColor),
      texts_(style.digitOffset) {}

void TerminalText::endLine() {
  // Nothing is written before the first row, or by a second call.
  if (lineOpen_) page_.put(options_.colours == TerminalColours::None ? "\n" : "\x1b[0m\n");
  lineOpen_ = false;
}

bool TerminalText::beginRow() {
  endLine();
  lineOpen_ = true;
  // The reset has undone the colours, so the line's first digit must set them again even if they
  // equal the remembered ones.
  set_ = false;
  return !page_.failed();
}

void TerminalText::finish() {
  endLine();
}

// `colour` is 0xRRGGBB for Truecolor, else a palette index. `first` tells whether to open the
// escape or join it with a semicolon; the caller adds the closing m.
void TerminalText::putColour(bool background, std::uint32_t colour, bool& first) {
  page_.put(first ? "\x1b[" : ";");
  first = false;
  // The longest text, 48;2;255;255;255, takes 16 characters and its terminating null.
  char text[24];
  int length = 0;
  switch (options_.colours) {
    case TerminalColours::Truecolor:
      length = std::snprintf(text, sizeof text, "%d;2;%u;%u;%u", background ? 48 : 38,
                             (colour >> 16) & 0xFF, (colour >> 8) & 0xFF, colour & 0xFF);
      break;
    case TerminalColours::Palette256:
      length = std::snprintf(text, sizeof text, "%d;5;%u", background ? 48 : 38, colour);
      break;
    // Entry 12 gives 82 + 12 = 94 for the digits and 104 for the cell.
    case TerminalColours::Palette16:
      // 30 to 37 and 90 to 97 for the digits, 40 to 47 and 100 to 107 for the cell.
      length = std::snprintf(text, sizeof text, "%u",
                             (colour < 8 ? 30 : 82) + colour + (background ? 10 : 0));
      break;
    case TerminalColours::None:
      break;
  }
  page_.put(std::string_view(text, static_cast<std::size_t>(length)));
}

void TerminalText::setColours(std::uint32_t foreground, std::uint32_t background) {
  const bool fill = fill_;
  const bool newForeground = !set_ || foreground != foreground_;
  // Without fill the cell keeps the terminal's own background, and a change of it alone writes
  // nothing.
  const bool newBackground = fill && (!set_ || background != background_);
  if (!newForeground && !newBackground) return;
  bool first = true;
  if (newForeground) putColour(false, foreground, first);
  if (newBackground) putColour(true, background, first);
  page_.put('m');
  foreground_ = foreground;
  background_ = background;
  set_ = true;
}

void TerminalText::putRun(ShownRun run) {
  const TerminalColours colours = options_.colours;
  for (std::size_t i = 0; i < run.count; ++i) {
    const std::uint32_t digit = run[i] % 10;
    if (colours != TerminalColours::None) {
      const std::uint32_t colour = run.colourAt(i) & 0xFFFFFF;
      // Under --fill the cell is the picture's colour and the digits its contrasting shade.
      const std::uint32_t shown = fill_ ? contrastShade(colour, pageBackground_) : colour;
      std::uint32_t foreground = shown;
      std::uint32_t background = colour;
      // The shade was made from the cell's full colour, and only then are both reduced.
      if (colours == TerminalColours::Palette256) {
        foreground = nearestOf256(shown);
        background = nearestOf256(colour);
      } else if (colours == TerminalColours::Palette16) {
        foreground = nearestOf16(shown);
        background = nearestOf16(colour);
      }
      setColours(foreground, background);
    }
    page_.put(std::string_view(texts_.text[digit].data(), texts_.length[digit]));
  }
}

void writeTerminalName(PageWriter& page, std::string_view name) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (const char c : name) {
    // Where char is signed, a byte of 0x80 or more would be negative and pass for a control
    // character; unsigned, a UTF-8 name's bytes go through unchanged.
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) {
      page.put("\\x");
      page.put(kHex[byte >> 4]);
      page.put(kHex[byte & 15]);
    } else {
      page.put(c);
    }
  }
  page.put(":\n");
}

}  // namespace quorvel
