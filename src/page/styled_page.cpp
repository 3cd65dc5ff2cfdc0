#include "page/styled_page.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/little_endian.h"
#include "core/version.h"
#include "page/page_frame.h"
#include "page/page_kernels.h"

namespace quorvel {

namespace {

// A digit of a monospace font is about 0.6 em wide, and a line under 1.1 em makes the digits of
// one line touch the next: a cell that would be flatter than that is widened instead, by letter
// spacing, so that it still has its pixels' shape.
constexpr double kDigitWidth = 0.6;
constexpr double kLeastLineHeight = 1.1;
constexpr std::size_t kFontPixels = 10;
// A block holds about this many numbers (and never more than kMostBlockRows lines): enough that a
// page is a few elements, few enough that a block is cheap to hold and quick to paint.
constexpr std::uint64_t kBlockNumbers = 65536;
constexpr std::uint64_t kMostBlockRows = 32;
// A wider row is cut into tiles side by side, each a block of its own, so that what is held stays
// small whatever the picture's width (a row of 2^27 pixels would otherwise hold 1 GiB), and each
// tile's picture is one Chromium draws (it drew none 65536 pixels wide).
constexpr std::uint64_t kMostTileColumns = 16384;
// A --fill page's digits differ from their cell by at least this much luminance (of 255), and
// are mixed at least kLeastMix / 256 of the way toward their target. Measured on photos fitted to
// 80 columns: the shown brightness 0.88-1.09 of the picture's, and the digits still plain. Mixing
// halfway instead made a dark photo 1.44 times as bright as it is.
constexpr int kShadeContrast = 56;
constexpr int kLeastMix = 77;
// Cells darker than kDarkCell take a contrast and a least mix in proportion to their luminance,
// and never a contrast under kLeastDarkContrast. Measured at 80 columns in Chromium and Firefox:
// the Hubble deep field showed 1.03-1.06 of its brightness where it showed 1.91-1.96 with 56 and
// 30% for every cell, the rocket and the coffee 0.94 and 0.89, and the digits of the night sky
// still legible.
constexpr int kDarkCell = 112;
constexpr int kLeastDarkContrast = 16;

// A frame's block while another frame shows: hidden, so that it is neither found nor copied, and
// far to the left, so that its contents are passed over (content-visibility: auto) rather than
// laid out as the page opens.
constexpr std::string_view kFrameHidden = "visibility:hidden;translate:-100000px";
// And while it shows: a later frame's block shows its pictures (see writeBlock).
constexpr std::string_view kFrameShown = "visibility:visible;translate:none";
constexpr std::string_view kLaterFrameShown =
    "visibility:visible;translate:none;background-image:var(--p);--s:var(--j)";

// Seven significant digits, in CSS's own spelling of a number (1.2, 0.9999, 7.450581e-09): a
// cell of a picture 2^27 pixels wide fitted to one column is that flat.
class CssNumber {
 public:
  explicit CssNumber(double value)
      : end_(std::to_chars(text_, text_ + sizeof text_, value, std::chars_format::general, 7).ptr) {
  }
  std::string_view text() const { return {text_, static_cast<std::size_t>(end_ - text_)}; }

 private:
  char text_[32];
  char* end_;
};

void putNumber(PageWriter& page, double value) {
  page.put(CssNumber(value).text());
}

void putCount(PageWriter& page, std::uint64_t value) {
  page.putDecimal(static_cast<std::int64_t>(value));
}

// Base64 of bytes handed over in pieces, straight into the page.
class Base64Writer {
 public:
  explicit Base64Writer(PageWriter& page) : page_(page) {}
  void put(const std::uint8_t* bytes, std::size_t count) {
    while (count > 0) {
      if (held_ > 0 || count < 3) {
        held[held_++] = *bytes++;
        --count;
        if (held_ == 3) {
          char* out = page_.room(4);
          encodeBase64(held, 1, out);
          page_.commit(out + 4);
          held_ = 0;
        }
        continue;
      }
      const std::size_t groups = std::min<std::size_t>(count / 3, kGroupsAtOnce);
      char* out = page_.room(groups * 4);
      encodeBase64(bytes, groups, out);
      page_.commit(out + groups * 4);
      bytes += groups * 3;
      count -= groups * 3;
    }
  }
  void finish() {
    if (held_ == 0) return;
    std::uint8_t last[3] = {held[0], held_ > 1 ? held[1] : std::uint8_t{0}, 0};
    char text[4];
    encodeBase64(last, 1, text);
    if (held_ == 1) text[2] = '=';
    text[3] = '=';
    page_.put(std::string_view(text, 4));
    held_ = 0;
  }

 private:
  static constexpr std::size_t kGroupsAtOnce = 1024;

  PageWriter& page_;
  std::uint8_t held[3] = {};
  std::size_t held_ = 0;
};

void putLittle(std::uint8_t* at, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

}  // namespace

StyledLayout styledLayout(const ImageInfo& picture, std::uint64_t columns, std::uint64_t rows,
                          const PageStyle& style) {
  StyledLayout layout;
  layout.columns = columns;
  layout.rows = rows;
  const std::size_t longest = NumberTexts(style.digitOffset).longest;
  layout.numberLength = longest;
  // A cell stands for a box of picture.width / columns x picture.rows / rows pixels.
  if (columns > 0 && rows > 0 && picture.width > 0 && picture.rows > 0) {
    layout.cellAspect = (static_cast<double>(picture.rows) * static_cast<double>(columns)) /
                        (static_cast<double>(picture.width) * static_cast<double>(rows));
  }
  const double font = static_cast<double>(kFontPixels);
  const double narrowest =
      std::max(kDigitWidth * static_cast<double>(longest), kLeastLineHeight / layout.cellAspect);
  // To the nearest pixel: a cell at most half a pixel narrower than its digits' advance only
  // brings them that much closer, where rounding up would widen a 12.01 px cell to 13.
  layout.lineHeight =
      static_cast<std::uint64_t>(std::llround(narrowest * layout.cellAspect * font));
  layout.cellWidth = static_cast<double>(layout.lineHeight) / layout.cellAspect;
  layout.blockRows = std::clamp<std::uint64_t>(kBlockNumbers / std::max<std::uint64_t>(columns, 1),
                                               1, kMostBlockRows);
  layout.tileColumns = std::min(columns, kMostTileColumns);
  return layout;
}

double narrowestDrawingWindow(const StyledLayout& layout) {
  return layout.lineWidth() * kLeastDrawnFont / static_cast<double>(kFontPixels);
}

ShadeRule shadeRule(unsigned luminanceOfCell, std::uint32_t background) {
  const int lum = static_cast<int>(luminanceOfCell);
  const int backLum = static_cast<int>(luminance(background));
  // Darker cells take less: the eye tells small steps apart in the dark, and digits lifted by 56
  // over a night sky made it a grey haze.
  const int contrast = lum >= kDarkCell
                           ? kShadeContrast
                           : std::max(kLeastDarkContrast, kShadeContrast * lum / kDarkCell);
  const int leastMix = lum >= kDarkCell ? kLeastMix : kLeastMix * lum / kDarkCell;
  std::uint32_t target = background;
  int distance = std::abs(backLum - lum);
  if (distance < contrast) {
    target = lum < 128 ? 0xFFFFFF : 0;
    distance = lum < 128 ? 255 - lum : lum;
  }
  const int mix = std::clamp(distance > 0 ? contrast * 256 / distance : 256, leastMix, 256);
  return {static_cast<std::uint32_t>(mix), target};
}

ShadeTable::ShadeTable(std::uint32_t background) {
  for (unsigned lum = 0; lum < 256; ++lum) {
    const ShadeRule rule = shadeRule(lum, background);
    for (unsigned c = 0; c < 3; ++c) {
      keep_[lum] = 256 - rule.mix;
      added_[c][lum] = ((rule.target >> (8 * c)) & 0xFF) * rule.mix + 128;
    }
  }
}

void ShadeTable::shadeRow(const std::uint8_t* bgr, std::size_t count, std::uint8_t* out) const {
  shadeColours(bgr, count, keep_.data(), added_[0].data(), added_[1].data(), added_[2].data(), out);
}

std::uint32_t contrastShade(std::uint32_t colour, std::uint32_t background) {
  return ShadeTable(background)(colour);
}

namespace {

// WCAG's relative luminance: each channel's light, from its sRGB value.
double relativeLuminance(std::uint32_t colour) {
  const auto light = [&](int shift) {
    const double c = static_cast<double>((colour >> shift) & 0xFF) / 255;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * light(16) + 0.7152 * light(8) + 0.0722 * light(0);
}

double contrast(std::uint32_t a, std::uint32_t b) {
  const double la = relativeLuminance(a);
  const double lb = relativeLuminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The credit line's blue, light on a dark page, and the file facts' grey, dark on a light one.
constexpr std::uint32_t kCreditBlue = 0x0000FF;
constexpr std::uint32_t kLightCreditBlue = 0x8AB4FF;
constexpr std::uint32_t kFactsGrey = 0xD7D7D7;
constexpr std::uint32_t kDarkFactsGrey = 0x595959;

}  // namespace

std::uint32_t readableColour(std::initializer_list<std::uint32_t> colours,
                             std::uint32_t background) {
  constexpr double kReadable = 4.5;
  for (const std::uint32_t colour : colours) {
    if (contrast(colour, background) >= kReadable) return colour;
  }
  return contrast(0, background) >= contrast(0xFFFFFF, background) ? 0 : 0xFFFFFF;
}

void writeStyledHead(PageWriter& page, std::string_view path, const StyledLayout& layout,
                     const PageStyle& style, const StyledOptions& styled) {
  const bool fitWindow = styled.fitWindow && layout.columns > 0;
  page.put("<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n<title>");
  putEscaped(page, path);
  page.put("</title>\n<style>\n");
  // Firefox keeps the container's width from before a scroll bar appeared; a gutter kept for
  // the bar from the start makes the width the same before and after.
  if (fitWindow) page.put("html{scrollbar-gutter:stable}\n");
  page.put("body{background:#");
  page.putHex(style.backgroundColor & 0xFFFFFF, 6);
  if (fitWindow) {
    page.put(";margin:0;container-type:inline-size;overflow-x:hidden}\n");
  } else {
    page.put(";margin:");
    putCount(page, kStyledPageMargin);
    page.put("px}\n");
  }
  page.put(".q{font:bold ");
  putCount(page, kFontPixels);
  page.put("px monospace;");
  const auto putCell = [&](const char* unit, double scale) {
    page.put("--w:");
    putNumber(page, layout.cellWidth * scale);
    page.put(unit);
    page.put(";--h:");
    putNumber(page, static_cast<double>(layout.lineHeight) * scale);
    page.put(unit);
    page.put(';');
  };
  const double lineEms = layout.lineWidth() / static_cast<double>(kFontPixels);
  const auto putWindowFont = [&] {
    page.put("font-size:calc(100cqw/");
    putNumber(page, lineEms);
    page.put(");");
    putCell("em", 1 / static_cast<double>(kFontPixels));
  };
  if (fitWindow) {
    // The line is lineEms wide, so this font makes it the window's (or the page's) width. Firefox
    // lays such fractional lines out exactly; the engines that lay lines out at whole pixels take
    // the scaled page below instead.
    page.put("font-size:calc(100vw/");
    putNumber(page, lineEms);
    page.put(");");
    putWindowFont();
  } else {
    putCell("px", 1);
  }
  // Each character is given the advance of its share of the cell, whatever the font's own is, so
  // every line has the same width and the pixels their shape.
  page.put("letter-spacing:calc(var(--w)/");
  putCount(page, layout.numberLength);
  page.put(" - 1ch);line-height:var(--h);width:calc(var(--w)*");
  putCount(page, layout.columns);
  page.put(")}\n");
  // The blocks, or in the widest pages each row's tiles, a line each.
  const bool tiled = layout.tileColumns < layout.columns;
  const char* const blocks = tiled ? ".q>.r>div" : ".q>div";
  if (tiled) {
    page.put(".q>.r{display:flex}\n.q>.r>div{flex:none;height:var(--h);");
  } else {
    page.put(".q>div{height:calc(var(--h)*");
    putCount(page, layout.blockRows);
    page.put(");");
  }
  page.put(
      "white-space:pre;color:transparent;content-visibility:auto;"
      "print-color-adjust:exact;-webkit-print-color-adjust:exact}\n");
  page.put(blocks);
  page.put(
      ",.d{background-repeat:no-repeat;background-size:100% 100%;image-rendering:pixelated}\n");
  // Under --fill the block paints its cells, and the digits' shades are an element's of their
  // own: Firefox paints a text-clipped layer over the whole box when another layer is not
  // clipped.
  page.put(styled.fill ? ".d" : blocks);
  page.put("{-webkit-background-clip:text;background-clip:text}\n");
  if (fitWindow) {
    // Chromium and WebKit: the page laid out at its own whole pixels and scaled to the window,
    // the space it takes made the scaled picture's by its margins.
    const double lineWidth = layout.lineWidth();
    const double height = static_cast<double>(layout.lineHeight * layout.rows);
    page.put("@supports (transform:scale(calc(1px/1px))){html{scrollbar-gutter:auto}.q{font-size:");
    putCount(page, kFontPixels);
    page.put("px;");
    putCell("px", 1);
    page.put("transform-origin:0 0;transform:scale(calc(100cqw/");
    putNumber(page, lineWidth);
    page.put("px));margin:0 calc(100cqw - ");
    putNumber(page, lineWidth);
    page.put("px) calc(100cqw*");
    putNumber(page, height / lineWidth);
    page.put(" - ");
    putNumber(page, height);
    page.put("px) 0}}\n");
    // Where the digits are too small to draw, the cells' picture is shown whole, laid out to the
    // window's width itself: a scaled page's blocks would show seams between them.
    page.put("@container (max-width:");
    putNumber(page, narrowestDrawingWindow(layout));
    page.put("px){.q{");
    putWindowFont();
    page.put("transform:none;margin:0}");
    page.put(blocks);
    page.put("{-webkit-background-clip:border-box;background-clip:border-box}");
    // Firefox draws digits that small, and their shades would speckle the cells.
    if (styled.fill) page.put(".d{background:none!important}");
    page.put("}\n");
  }
  // The credit line and the file facts in the classic page's colours where those read on the
  // page's background.
  const std::uint32_t background = style.backgroundColor & 0xFFFFFF;
  page.put(".c{font:12px sans-serif;color:#");
  page.putHex(readableColour({kCreditBlue, kLightCreditBlue}, background), 6);
  page.put("}\n.i{color:#");
  page.putHex(readableColour({kFactsGrey, kDarkFactsGrey}, background), 6);
  page.put("}\n</style>\n</head>\n<body>\n<div class=\"q\">\n");
}

void writeStyledClosing(PageWriter& page, std::string_view path, const PictureFacts& facts,
                        const FrameBlocks* frames, std::uint32_t plays) {
  page.put("</div>\n");
  if (frames != nullptr) frames->writeStyle(page, plays);
  page.put("<p class=\"c\">Automaticly generated with Quorvel ver. ");
  page.put(kVersion);
  page.put(" <br>\n<span class=\"i\"><br>Original file information:<br>\n");
  putFileFacts(page, path, facts);
  page.put(" </span></p>\n</body>\n</html>\n");
}

StyledPageEncoder::StyledPageEncoder(PageWriter& page, const ImageInfo& image,
                                     const StyledLayout& layout, const PageStyle& style,
                                     const StyledOptions& styled)
    : page_(page),
      layout_(layout),
      background_(style.backgroundColor & 0xFFFFFF),
      shades_(background_),
      fill_(styled.fill),
      tiled_(layout.tileColumns < layout.columns),
      rule_(image),
      numbers_(style.digitOffset),
      digits_(layout.blockRows * layout.tileColumns),
      heldStride_((3 * layout.tileColumns + 3) & ~std::uint64_t{3}),
      pixels_(layout.blockRows * heldStride_ + 1),
      imageRow_(heldStride_),
      limit_(layout.tileColumns) {
  static_cast<ChannelTables&>(indexTables_) = channelTablesOf(image.palette);
  for (std::size_t i = 0; i < indexTables_.digit.size(); ++i) {
    indexTables_.digit[i] = static_cast<std::uint8_t>(i % 10);
  }
  // Ten numbers of one length of one or two characters are digitOffset to digitOffset + 9, none
  // negative (a minus sign would make one of them longer than the others).
  if (numbers_.oneLength == 1 || numbers_.oneLength == 2) {
    firstNumber_ = static_cast<unsigned>(style.digitOffset);
  }
}

bool StyledPageEncoder::beginRow() {
  if (inRow_) endRow();
  if (held_ == layout_.blockRows) writeBlock(held_, layout_.columns);
  if (tiled_ && frames_ == nullptr) {
    page_.put("<div class=\"r\">");
  } else if (tiled_) {
    skipping_ = !frames_->writes(group_);
    if (!skipping_) {
      page_.put("<div class=\"r f\" style=\"");
      putOver(frames_->rewrite(group_), group_);
      page_.put("\">");
    }
  }
  inRow_ = true;
  column_ = 0;
  tileStart_ = 0;
  limit_ = layout_.tileColumns;
  return !page_.failed();
}

void StyledPageEncoder::endRow() {
  // A row cut short keeps its cells: the missing ones show the background (and the digit 0).
  const std::uint32_t filler[2] = {0, background_};
  while (column_ < layout_.columns) putRun(ShownRun{filler, 1});
  inRow_ = false;
  ++held_;
  if (tiled_) {
    writeBlock(1, limit_ - tileStart_);
    if (!skipping_) page_.put("</div>\n");
    ++group_;
  }
}

void StyledPageEncoder::putOver(std::uint64_t block, std::uint64_t firstRow) {
  page_.put("--k:v");
  putCount(page_, block);
  page_.put(";position:absolute;top:calc(var(--h)*");
  putCount(page_, firstRow);
  page_.put(");");
  page_.put(kFrameHidden);
}

bool StyledPageEncoder::nextTile() {
  if (limit_ == layout_.columns) return false;
  held_ = 1;
  writeBlock(1, limit_ - tileStart_);
  held_ = 0;
  tileStart_ = limit_;
  limit_ = std::min(layout_.columns, limit_ + layout_.tileColumns);
  return true;
}

bool StyledPageEncoder::finish() {
  if (inRow_) endRow();
  if (held_ > 0) writeBlock(held_, layout_.columns);
  return !page_.failed();
}

void StyledPageEncoder::writeBlock(std::uint64_t rows, std::uint64_t width) {
  if (frames_ == nullptr || tiled_) {
    // A tile is placed by its row.
    if (skipping_) {
      held_ = 0;
      return;
    }
    page_.put("<div style=\"");
  } else {
    const std::uint64_t group = group_++;
    if (!frames_->writes(group)) {
      held_ = 0;
      return;
    }
    page_.put("<div class=\"f\" style=\"");
    putOver(frames_->rewrite(group), group * layout_.blockRows);
    page_.put(';');
  }
  if (tiled_) {
    page_.put("width:calc(var(--w)*");
    putCount(page_, width);
    page_.put(");");
  } else if (rows != layout_.blockRows) {
    page_.put("height:calc(var(--h)*");
    putCount(page_, rows);
    page_.put(");");
  }
  // A later frame's block holds its pictures for its keyframes to show (--p, and the digits'
  // shades --j): a browser then loads none of them before the block is on screen. A row of
  // tiles keeps its tiles' own.
  const bool deferred = frames_ != nullptr && !tiled_;
  page_.put(deferred ? "--p:" : "background-image:");
  writeImage(rows, width, false);
  if (fill_ && deferred) {
    page_.put(";--j:");
    writeImage(rows, width, true);
    page_.put("\"><div class=\"d\">");
  } else if (fill_) {
    page_.put("\"><div class=\"d\" style=\"background-image:");
    writeImage(rows, width, true);
    page_.put("\">");
  } else {
    page_.put("\">");
  }
  for (std::uint64_t y = 0; y < rows; ++y) {
    if (y > 0) page_.put('\n');
    const std::uint8_t* digits = digits_.data() + y * layout_.tileColumns;
    for (std::uint64_t x = 0; x < width;) {
      const std::size_t count =
          static_cast<std::size_t>(std::min<std::uint64_t>(width - x, kLongestRun));
      char* out = page_.room(count * NumberTexts::kSlot);
      // Numbers of one length are ten in a row from digit 0's, of one or two characters: spelled
      // out rather than copied.
      if (numbers_.oneLength == 1) {
        spellNumbers<1>(digits + x, count, firstNumber_, out);
        out += count;
      } else if (numbers_.oneLength == 2) {
        spellNumbers<2>(digits + x, count, firstNumber_, out);
        out += 2 * count;
      } else {
        out = putNumbers(out, digits + x, count);
      }
      page_.commit(out);
      x += count;
    }
  }
  page_.put(fill_ ? "</div></div>" : "</div>");
  if (!tiled_) page_.put('\n');
  held_ = 0;
}

// `rows` held rows of `width` cells as a top-down 24-bit BMP in a data: URL: the pixels' colours,
// or with `shades` the digits' contrasting shades of them.
void StyledPageEncoder::writeImage(std::uint64_t rows, std::uint64_t width, bool shades) {
  const std::uint64_t stride = (3 * width + 3) & ~std::uint64_t{3};
  std::uint8_t header[54] = {'B', 'M'};
  putLittle(header + 2, static_cast<std::uint32_t>(54 + stride * rows), 4);
  putLittle(header + 10, 54, 4);
  putLittle(header + 14, 40, 4);
  putLittle(header + 18, static_cast<std::uint32_t>(width), 4);
  putLittle(header + 22, static_cast<std::uint32_t>(-static_cast<std::int64_t>(rows)), 4);
  putLittle(header + 26, 1, 2);
  putLittle(header + 28, 24, 2);
  putLittle(header + 34, static_cast<std::uint32_t>(stride * rows), 4);
  page_.put("url(data:image/bmp;base64,");
  Base64Writer out(page_);
  out.put(header, sizeof header);
  static constexpr std::uint8_t kZeros[3] = {};
  const auto rowBytes = static_cast<std::size_t>(3 * width);
  for (std::uint64_t y = 0; y < rows; ++y) {
    const std::uint8_t* pixels = pixels_.data() + y * heldStride_;
    if (shades) {
      shades_.shadeRow(pixels, static_cast<std::size_t>(width), imageRow_.data());
      pixels = imageRow_.data();
    }
    out.put(pixels, rowBytes);
    out.put(kZeros, static_cast<std::size_t>(stride) - rowBytes);
  }
  out.finish();
  page_.put(')');
}

FrameBlocks::FrameBlocks(const StyledLayout& layout, std::uint32_t delayMs)
    : layout_(layout),
      groupRows_(layout.tileColumns < layout.columns ? 1 : layout.blockRows),
      groups_((layout.rows + groupRows_ - 1) / groupRows_),
      delays_{delayMs},
      shown_(groups_),
      changed_(groups_) {
  blocks_.reserve(groups_);
  for (std::uint64_t g = 0; g < groups_; ++g) {
    blocks_.push_back({0, 0});
    shown_[g] = g;
  }
}

template <class Each>
void FrameBlocks::forChanged(std::span<const Rows> changed, Each each) const {
  // From the first group changed on: the blocks showing are then in the page's order, which is
  // the order their text is copied and found in, as each frame's blocks come after the last's.
  std::uint64_t first = groups_;
  for (const Rows& rows : changed) {
    if (rows.first < std::min(rows.end, layout_.rows)) {
      first = std::min(first, rows.first / groupRows_);
    }
  }
  for (std::uint64_t g = first; g < groups_; ++g) each(g);
}

std::uint64_t FrameBlocks::numbersOf(std::span<const Rows> changed) const {
  std::uint64_t numbers = 0;
  forChanged(changed, [&](std::uint64_t g) {
    const std::uint64_t first = g * groupRows_;
    numbers += (std::min(layout_.rows, first + groupRows_) - first) * layout_.columns;
  });
  return numbers;
}

void FrameBlocks::beginFrame(std::uint32_t delayMs, std::span<const Rows> changed) {
  const auto frame = static_cast<std::uint32_t>(delays_.size());
  delays_.push_back(delayMs);
  std::fill(changed_.begin(), changed_.end(), false);
  forChanged(changed, [&](std::uint64_t g) { changed_[g] = true; });
  for (std::uint64_t g = 0; g < groups_; ++g) {
    if (!changed_[g]) blocks_[shown_[g]].last = frame;
  }
}

bool FrameBlocks::writes(std::uint64_t group) const {
  return group < groups_ && changed_[group];
}

std::uint64_t FrameBlocks::rewrite(std::uint64_t group) {
  const auto frame = static_cast<std::uint32_t>(delays_.size() - 1);
  shown_[group] = blocks_.size();
  blocks_.push_back({frame, frame});
  return shown_[group];
}

std::uint64_t FrameBlocks::totalMs() const {
  std::uint64_t total = 0;
  for (const std::uint32_t delay : delays_) total += delay;
  return total;
}

namespace {

// A style sheet's text as a data: URL's, every character but the URL code points escaped.
void putCssUrl(PageWriter& page, std::string_view css) {
  static constexpr std::string_view kKept = "!$'()*+,-./:;=?@_~";
  page.put("data:text/css,");
  for (const char c : css) {
    const auto u = static_cast<unsigned char>(c);
    if (std::isalnum(u) != 0 || kKept.find(c) != std::string_view::npos) {
      page.put(c);
    } else {
      page.put('%');
      page.putHex(u, 2);
    }
  }
}

}  // namespace

void FrameBlocks::writeStyle(PageWriter& page, std::uint32_t plays) const {
  // Each frame's start, in milliseconds from the first's, and the whole.
  std::vector<std::uint64_t> starts(delays_.size() + 1, 0);
  for (std::size_t f = 0; f < delays_.size(); ++f) starts[f + 1] = starts[f] + delays_[f];
  const auto total = static_cast<double>(starts.back());
  const auto lastFrame = static_cast<std::uint32_t>(delays_.size() - 1);
  // Every block's timing is the whole animation's, so that each frame's blocks show together;
  // a step timing holds each keyframe's visibility until the next.
  std::string css = ".q{position:relative}.q>.f{left:0;right:0}.q>*{animation:";
  css += std::to_string(starts.back());
  css += "ms step-end ";
  css += plays == 0 ? "infinite" : std::to_string(plays);
  // The digits' shades of a later frame's block are the block's --j while it shows (WebKit
  // passes no animated property on, and takes --j throughout).
  css += " forwards}.q>.f{animation-name:var(--k)}.q>.f>.d{background-image:var(--s,var(--j))}";
  for (std::uint64_t g = 0; g < groups_; ++g) {
    if (blocks_[g].last == lastFrame) continue;  // the first frame's, shown throughout
    css += ".q>:nth-child(";
    css += std::to_string(g + 1);
    css += "){animation-name:v";
    css += std::to_string(g);
    css += '}';
  }
  const auto at = [&](std::uint32_t frame) {
    css += CssNumber(100 * static_cast<double>(starts[frame]) / total).text();
    css += '%';
  };
  for (std::size_t b = 0; b < blocks_.size(); ++b) {
    const Shown& block = blocks_[b];
    if (block.first == 0 && block.last == lastFrame) continue;
    css += "@keyframes v";
    css += std::to_string(b);
    css += '{';
    // A later frame's hidden block shows no shades either.
    const std::string hidden = std::string(kFrameHidden) + (b < groups_ ? "" : ";--s:none");
    if (block.first > 0) {
      css += "0%{";
      css += hidden;
      css += '}';
      at(block.first);
    } else {
      css += "0%";
    }
    css += '{';
    css += b < groups_ ? kFrameShown : kLaterFrameShown;
    css += '}';
    if (block.last < lastFrame) {
      at(block.last + 1);
      css += '{';
      css += hidden;
      css += "}100%{";
      css += hidden;
      css += '}';
    } else {
      css += "100%{";
      css += b < groups_ ? kFrameShown : kLaterFrameShown;
      css += '}';
    }
    css += '}';
  }
  // Still where motion is unwelcome, and on paper: the first frame. Firefox prints the frame on
  // show whatever the animations say, so the first frame's blocks are made visible outright.
  css +=
      "@media (prefers-reduced-motion:reduce),print{.q>*{animation:none!important}"
      ".q>.f{display:none!important}.q>:not(.f){visibility:visible!important;"
      "translate:none!important}}";
  page.put("<link rel=\"stylesheet\" href=\"");
  putCssUrl(page, css);
  page.put("\">\n");
}

}  // namespace quorvel
