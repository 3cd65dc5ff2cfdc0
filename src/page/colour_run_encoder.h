// The page body: each pixel becomes its value's last decimal digit plus the widening offset, and
// a font tag is written only where the pixel value changes.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

#include "bmp/bmp_picture.h"
#include "page/page_writer.h"

namespace quorvel {

// The hot path of the whole program: every pixel costs a few fixed-size copies straight into the
// page buffer. Colour-table pictures take no branch on the picture's content (whether a pixel
// opens a run only picks which ready text is copied), since an index that flips at random, as in
// 1-bit dithering, would mispredict half the time; direct colours branch, since a photo's
// neighbours nearly always differ and flat areas nearly always repeat.
class ColourRunEncoder {
 public:
  ColourRunEncoder(PageWriter& page, const BmpPicture& picture, std::int32_t digitOffset);

  void beginRow() { page_.put("<br>\r\n"); }
  void putPixel(PixelValue value) { putPixels(&value, 1); }
  void putPixels(const PixelValue* values, std::size_t count);

 private:
  static constexpr std::size_t kTagLength = 19;               // "</font><font color="
  static constexpr std::size_t kOpenLength = kTagLength + 7;  // and "rrggbb>"
  static constexpr std::size_t kNumberSlot = 16;              // room for the number of any offset
  static constexpr std::size_t kTextSlot = 48;                // room for a tag and a number
  static constexpr std::size_t kMaxPixelText = kTextSlot;

  // A colour-table index's two possible texts, ready to copy.
  struct IndexText {
    char text[2 * kTextSlot];  // [0, kTextSlot): tag and number; then the number alone
    std::uint8_t length[2];    // of each
  };

  // Six lower-case hex digits of the colour's low 24 bits and the closing '>', as the bytes that
  // go to the page (an eighth byte after them is overwritten by the number). Only the low 24 bits
  // are a colour: a 32-bit pixel's fourth byte, or a colour-table entry's reserved byte, would
  // make a browser read the tag as another colour.
  static std::uint64_t colourHex(std::uint32_t colour) {
    std::uint64_t text = static_cast<std::uint64_t>(kHexTriples[(colour >> 12) & 0xFFF]) |
                         static_cast<std::uint64_t>(kHexTriples[colour & 0xFFF]) << 24 |
                         std::uint64_t{'>'} << 48;
    if constexpr (std::endian::native == std::endian::big) text = __builtin_bswap64(text);
    return text;
  }

  // kHexTriples[n] is the three hex digits of the 12-bit number n, the first in the low byte: the
  // page's order once stored little-endian. Two lookups make a colour's six digits; the table
  // (16 KiB) stays in the first-level cache.
  static constexpr std::array<std::uint32_t, 4096> kHexTriples = [] {
    std::array<std::uint32_t, 4096> triples{};
    constexpr const char* kDigits = "0123456789abcdef";
    for (std::uint32_t n = 0; n < triples.size(); ++n) {
      triples[n] = static_cast<std::uint32_t>(kDigits[n >> 8]) |
                   static_cast<std::uint32_t>(kDigits[(n >> 4) & 0xF]) << 8 |
                   static_cast<std::uint32_t>(kDigits[n & 0xF]) << 16;
    }
    return triples;
  }();

  template <std::size_t NumberLength>
  char* putDirect(char* out, const PixelValue* values, std::size_t count, PixelValue& run) const;
  template <std::size_t CopyLength>
  char* putIndexed(char* out, const PixelValue* values, std::size_t count, PixelValue& run) const;

  PageWriter& page_;
  PixelValue runValue_ = 0;
  bool runOpen_ = false;
  bool indexed_ = false;  // a colour-table picture
  std::array<std::array<char, kNumberSlot>, 10> numbers_{};
  std::array<std::size_t, 10> numberLengths_{};
  std::size_t numberLength_ = 0;  // the one length of all ten numbers, or 0 when they differ
  std::array<IndexText, 256> indexTexts_{};
};

static_assert(PixelSink<ColourRunEncoder>);

}  // namespace quorvel
