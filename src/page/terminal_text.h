// The picture as text for a terminal: each number's digits, tinted by ANSI SGR escapes, a line of
// text a row. An escape is written only where a colour changes, and every line ends with a reset
// and a newline, so that a line cut off never colours what follows it.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "core/settings.h"
#include "page/number_texts.h"
#include "page/page_writer.h"
#include "pixels/image_info.h"
#include "pixels/pixel_rule.h"
#include "pixels/pixel_run.h"

namespace quorvel {

// The nearest colour of the xterm 256-colour palette's cube and grey ramp (16 to 255) to 0xRRGGBB.
unsigned nearestOf256(std::uint32_t colour);
// The nearest of the 16 ANSI colours (xterm's defaults) to 0xRRGGBB: 0 to 7, and 8 to 15 bright.
unsigned nearestOf16(std::uint32_t colour);
// What an entry of the palettes shows, 0xRRGGBB.
std::uint32_t colourOf256(unsigned index);
std::uint32_t colourOf16(unsigned index);

// The (number, colour) pairs of each row to terminal text.
class TerminalText {
 public:
  TerminalText(PageWriter& page, const PageStyle& style, const TerminalOptions& options, bool fill);

  bool beginRow();
  void putRun(ShownRun run);
  // The last line's end.
  void finish();

 private:
  // The escape that sets the digits' colour to `foreground` and the cell's to `background`
  // where each differs from what is set; `colours` says which the mode sets.
  void setColours(std::uint32_t foreground, std::uint32_t background);
  void putColour(bool background, std::uint32_t colour, bool& first);
  // The open line's end: its reset, where there are colours, and its newline.
  void endLine();

  PageWriter& page_;
  TerminalOptions options_;
  bool fill_;
  std::uint32_t pageBackground_;
  NumberTexts texts_;
  bool lineOpen_ = false;
  bool set_ = false;  // whether the line has set its colours yet
  std::uint32_t foreground_ = 0;
  std::uint32_t background_ = 0;
};

// Any run to the terminal text, through the pixel rule.
class TerminalEncoder {
 public:
  TerminalEncoder(PageWriter& page, const ImageInfo& numbers, const PageStyle& style,
                  const TerminalOptions& options, bool fill)
      : text_(page, style, options, fill), adapter_(text_, numbers) {}
  TerminalEncoder(const TerminalEncoder&) = delete;
  TerminalEncoder& operator=(const TerminalEncoder&) = delete;

  bool beginRow() { return adapter_.beginRow(); }
  template <class Run>
  void putRun(const Run& run) {
    adapter_.putRun(run);
  }
  void finish() { text_.finish(); }

 private:
  TerminalText text_;
  ShownRunAdapter<TerminalText> adapter_;
};

// A picture's name on a line of its own, before its text: control characters as \xHH, so that a
// name cannot drive the terminal.
void writeTerminalName(PageWriter& page, std::string_view name);

}  // namespace quorvel
