// The styled page: the numbers as plain monospace text, each block of rows painted by the picture
// itself. A browser lays out a few elements a block instead of one a colour run, so a page of a
// million numbers shows at once; the digits stay text that can be found, selected and copied.
//
// Each block is a <div> of its rows' numbers, one line a row, whose background is the block's
// pixels as a BMP (a data: URL), stretched without smoothing so that each pixel covers its
// number's cell exactly, and clipped to the digits (background-clip: text). Under --fill the block
// paints its whole cells instead, and an element inside it, the digits', is clipped to them with a
// picture of each cell's contrasting shade.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <span>
#include <string_view>
#include <vector>

#include "core/little_endian.h"
#include "core/settings.h"
#include "page/number_texts.h"
#include "page/page_kernels.h"
#include "page/page_writer.h"
#include "pixels/image_info.h"
#include "pixels/pixel_rule.h"
#include "pixels/pixel_run.h"

namespace quorvel {

// The page's geometry, in CSS pixels of the page's own font size, from the picture and what the
// page holds of it. Lines are a whole number of pixels high: WebKit lays lines out at whole
// pixels, so a line of 11.97 px would be 11 there and each block's picture would slip under its
// digits.
struct StyledLayout {
  std::uint64_t columns = 0;     // numbers a line
  std::uint64_t rows = 0;        // lines
  std::size_t numberLength = 1;  // characters a number
  std::uint64_t lineHeight = 0;  // a line, in pixels
  double cellWidth = 0;          // a number's cell, in pixels: the line's height over cellAspect
  double cellAspect = 1;        // its height over its width: the aspect of the pixels it stands for
  std::uint64_t blockRows = 1;  // lines a block
  std::uint64_t tileColumns = 0;  // cells a block: a whole line's but in the widest pages
  double lineWidth() const { return cellWidth * static_cast<double>(columns); }
};

// The page's margin on each side, in CSS pixels, but for --fit-window, which has none.
inline constexpr std::uint64_t kStyledPageMargin = 8;

// Under this font size (in CSS pixels) Chromium and WebKit draw no digits at all: a --fit-window
// page shows its cells' picture instead in windows too narrow for it.
inline constexpr double kLeastDrawnFont = 1.0;

// The narrowest window, in CSS pixels, in which a --fit-window page still draws its digits.
double narrowestDrawingWindow(const StyledLayout& layout);

// `picture` is the picture read; `columns` x `rows` the page's numbers (its own size, or fitted).
StyledLayout styledLayout(const ImageInfo& picture, std::uint64_t columns, std::uint64_t rows,
                          const PageStyle& style);

// The shade a filled page draws a number's digits in over a cell of `colour` (0xRRGGBB), at a
// contrast of 56 (of 255) in luminance for a cell of luminance 112 or more, else 56 x luminance /
// 112 and at least 16: the colour mixed toward the page's background where their luminances
// differ by the contrast or more, else toward black or white, whichever is farther; mixed as far
// as makes the luminances differ by the contrast, and at least 30% of the way (that share of 30%
// for a darker cell).
std::uint32_t contrastShade(std::uint32_t colour, std::uint32_t background);

// How far a cell of a luminance is mixed (of 256) toward which colour, over `background`.
struct ShadeRule {
  std::uint32_t mix = 0;
  std::uint32_t target = 0;
};
ShadeRule shadeRule(unsigned luminanceOfCell, std::uint32_t background);

// contrastShade() for one background, its rule for every luminance made once: a filled page of
// millions of cells takes a few operations a cell, not its divisions.
class ShadeTable {
 public:
  explicit ShadeTable(std::uint32_t background);
  std::uint32_t operator()(std::uint32_t colour) const {
    const std::uint8_t bgr[3] = {static_cast<std::uint8_t>(colour),
                                 static_cast<std::uint8_t>(colour >> 8),
                                 static_cast<std::uint8_t>(colour >> 16)};
    std::uint8_t shade[3];
    shadeRow(bgr, 1, shade);
    return std::uint32_t{shade[0]} | std::uint32_t{shade[1]} << 8 | std::uint32_t{shade[2]} << 16;
  }
  // The shades of `count` pixels of blue, green, red into `out`, in the same order.
  void shadeRow(const std::uint8_t* bgr, std::size_t count, std::uint8_t* out) const;

 private:
  // Each luminance's share kept of a channel, and what its target adds (with the rounding).
  std::array<std::uint32_t, 256> keep_{};
  std::array<std::array<std::uint32_t, 256>, 3> added_{};
};

// The first of `colours` (0xRRGGBB) that reads as text on `background`, at WCAG's contrast of
// 4.5:1, else black or white, whichever reads better.
std::uint32_t readableColour(std::initializer_list<std::uint32_t> colours,
                             std::uint32_t background);

// An animation's frames after the first, laid over it. The page is the first frame's, as a still
// picture's; then each later frame writes its blocks of rows (rows of tiles, in the widest pages)
// again from the first it changes, after the blocks before, each placed over its own and shown for
// as many frames as it lasts. The blocks above the first change go on showing the ones before, so
// that a frame costs the page little more than what it changes. The timing is a style sheet after
// the blocks: only then are the frames known, and every block starts its animation at once.
class FrameBlocks {
 public:
  // The first frame, shown for `delayMs`, is the still page's.
  FrameBlocks(const StyledLayout& layout, std::uint32_t delayMs);

  // The next frame, shown for `delayMs`, whose page rows outside [first, end) of each of
  // `changed` are as the frame before left them.
  struct Rows {
    std::uint64_t first = 0;
    std::uint64_t end = 0;
  };
  void beginFrame(std::uint32_t delayMs, std::span<const Rows> changed);
  // Whether the frame in hand writes group `group` (a block, or a row of tiles) again; if so, the
  // number of the block it writes, which names its keyframes.
  bool writes(std::uint64_t group) const;
  std::uint64_t rewrite(std::uint64_t group);
  // The numbers a frame that changes `changed` writes.
  std::uint64_t numbersOf(std::span<const Rows> changed) const;

  std::uint32_t frames() const { return static_cast<std::uint32_t>(delays_.size()); }
  std::uint64_t totalMs() const;
  // The style sheet that plays the frames `plays` times (0: for ever), as the page's link to it.
  void writeStyle(PageWriter& page, std::uint32_t plays) const;

 private:
  // Each block written: the first and last frame it shows in.
  struct Shown {
    std::uint32_t first;
    std::uint32_t last;
  };

  // The groups from the first that page rows in `changed` fall in to the last, given to `each`
  // in turn.
  template <class Each>
  void forChanged(std::span<const Rows> changed, Each each) const;

  StyledLayout layout_;
  std::uint64_t groupRows_;  // page rows a group
  std::uint64_t groups_;
  std::vector<std::uint32_t> delays_;
  std::vector<Shown> blocks_;         // the first frame's groups first, one each
  std::vector<std::uint64_t> shown_;  // each group's block on show
  std::vector<bool> changed_;         // each group's, in the frame in hand
};

void writeStyledHead(PageWriter& page, std::string_view path, const StyledLayout& layout,
                     const PageStyle& style, const StyledOptions& styled);
// `frames`, of an animation, is the style sheet that plays it.
void writeStyledClosing(PageWriter& page, std::string_view path, const PictureFacts& facts,
                        const FrameBlocks* frames = nullptr, std::uint32_t plays = 0);

// The page body as a sink: it holds one block of rows, numbers and colours, and writes it once
// the block is full. finish() writes the last one.
class StyledPageEncoder {
 public:
  StyledPageEncoder(PageWriter& page, const ImageInfo& image, const StyledLayout& layout,
                    const PageStyle& style, const StyledOptions& styled);
  // Of an animation's later frame: only the blocks `frames` says the frame changes are written,
  // each over the first frame's.
  void laysFrame(FrameBlocks& frames) { frames_ = &frames; }

  bool beginRow();
  template <unsigned Bits>
  void putRun(PixelRun<Bits> run) {
    if constexpr (Bits == 8) {
      putEach(run.count,
              [&](std::size_t i, std::size_t n, std::uint8_t* digits, std::uint8_t* pixels) {
                indexDigits(run.bytes + i, n, indexTables_, digits, pixels);
              });
    } else if constexpr (Bits == 24) {
      // The colours are the pixels' bytes as the block's picture stores them.
      putEach(run.count,
              [&](std::size_t i, std::size_t n, std::uint8_t* digits, std::uint8_t* pixels) {
                lastDigits(run.bytes + 3 * i, n, digits, pixels);
              });
    } else {
      putAll(run);
    }
  }
  template <unsigned Bytes>
  void putRun(MaskedRun<Bytes> run) {
    putAll(run);
  }
  void putRun(ShownRun run) { putAll(run); }
  // Writes the block in hand; false once the page cannot be written.
  bool finish();

 private:
  // Each pixel's digit and colour, by the pixel rule, into the block, a tile's stretch at a time.
  // The loop keeps its pointers in locals: its byte stores may alias the members.
  template <class Run>
  void putAll(const Run& run) {
    const PixelRule rule = rule_;
    putEach(run.count,
            [&](std::size_t i, std::size_t n, std::uint8_t* digits, std::uint8_t* pixels) {
              for (std::size_t k = 0; k < n; ++k) {
                const PixelValue value = PixelRule::numberOf(run, i + k);
                digits[k] = static_cast<std::uint8_t>(value % 10);
                // Blue, green, red as the BMP stores them, and a zero over the next pixel's first
                // byte, which that pixel then writes (the last of the rows writes it into a byte
                // of slack).
                putLe32(pixels + 3 * k, rule.colourOf(run, i + k, value) & 0xFFFFFF);
              }
            });
  }
  // A run's `count` pixels a tile's stretch at a time: put(i, n, digits, pixels) gives pixels i to
  // i + n - 1 their digits and colours at those two places of the block.
  template <class Put>
  void putEach(std::size_t count, Put put) {
    for (std::size_t i = 0; i < count;) {
      // Past the tile's end the next tile starts; past the row's end there is no cell to show it
      // in.
      if (column_ == limit_ && !nextTile()) return;
      const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(count - i, limit_ - column_));
      const std::uint64_t x = column_ - tileStart_;
      put(i, n, digits_.data() + held_ * layout_.tileColumns + x,
          pixels_.data() + held_ * heldStride_ + 3 * x);
      column_ += n;
      i += n;
    }
  }
  // The row in hand, filled out to its width should the decoder have given less.
  void endRow();
  bool nextTile();
  // The numbers of `count` digits at `out`, each of its own length.
  char* putNumbers(char* out, const std::uint8_t* digits, std::size_t count) const {
    for (std::size_t i = 0; i < count; ++i) {
      std::memcpy(out, numbers_.text[digits[i]].data(), NumberTexts::kSlot);
      out += numbers_.length[digits[i]];
    }
    return out;
  }
  void writeBlock(std::uint64_t rows, std::uint64_t width);
  // The style of a later frame's block (or row of tiles) numbered `block`, placed at page row
  // `firstRow` over the first frame's, hidden until its keyframes show it.
  void putOver(std::uint64_t block, std::uint64_t firstRow);
  void writeImage(std::uint64_t rows, std::uint64_t width, bool shades);

  PageWriter& page_;
  StyledLayout layout_;
  std::uint32_t background_;
  ShadeTable shades_;
  bool fill_;
  bool tiled_;  // rows wider than a tile: each row a line of tiles
  PixelRule rule_;
  IndexTables indexTables_;  // of the palette
  NumberTexts numbers_;
  unsigned firstNumber_ = 0;            // digit 0's number, where all are of one or two characters
  std::vector<std::uint8_t> digits_;    // the block's numbers' last digits, row by row
  std::uint64_t heldStride_;            // bytes a row of pixels_
  std::vector<std::uint8_t> pixels_;    // and their colours, each row as the BMP stores it
  std::vector<std::uint8_t> imageRow_;  // one row of the --fill shades
  std::uint64_t held_ = 0;              // whole rows in hand
  std::uint64_t column_ = 0;            // cells of the row being filled
  std::uint64_t tileStart_ = 0;         // where the tile in hand starts in it
  std::uint64_t limit_ = 0;             // and ends
  bool inRow_ = false;
  FrameBlocks* frames_ = nullptr;  // of an animation's later frame
  std::uint64_t group_ = 0;        // the block, or the row of tiles, being filled
  bool skipping_ = false;          // a row of tiles the frame does not change
};

static_assert(PixelSink<StyledPageEncoder>);

}  // namespace quorvel
