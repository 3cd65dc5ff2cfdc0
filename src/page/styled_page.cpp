#include "page/styled_page.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "core/little_endian.h"
#include "core/version.h"
#include "page/page_frame.h"
#include "pixels/vector_kernels.h"

namespace quorvel {

namespace {

constexpr const char* kBase64Alphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

#if defined(QUORVEL_VBMI_KERNELS)

// GCC 12's AVX-512 intrinsics start some results from a self-initialised "undefined" vector,
// which -Wmaybe-uninitialized takes for a read of an unset value (GCC bug 105593).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

// Base64 of `blocks` blocks of 48 bytes, each 64 characters, in three vector operations (Mula and
// Lemire's): a byte permute puts each group of three bytes in a 32-bit lane, second byte
// first and again last; a multishift picks each character's six bits out of its lane (the
// alphabet's permute reads only the index's low six bits); and a permute of the alphabet.
QUORVEL_VBMI void encodeBase64InVectors(const std::uint8_t* in, std::size_t blocks, char* out) {
  const __m512i groups =
      _mm512_setr_epi32(0x01020001, 0x04050304, 0x07080607, 0x0a0b090a, 0x0d0e0c0d, 0x10110f10,
                        0x13141213, 0x16171516, 0x191a1819, 0x1c1d1b1c, 0x1f201e1f, 0x22232122,
                        0x25262425, 0x28292728, 0x2b2c2a2b, 0x2e2f2d2e);
  const __m512i shifts = _mm512_set1_epi64(0x3036242a1016040a);
  const __m512i alphabet = _mm512_loadu_si512(kBase64Alphabet);
  constexpr __mmask64 kBlockBytes = (__mmask64{1} << 48) - 1;
  for (std::size_t b = 0; b < blocks; ++b) {
    const __m512i bytes = _mm512_maskz_loadu_epi8(kBlockBytes, in + 48 * b);
    const __m512i indices =
        _mm512_multishift_epi64_epi8(shifts, _mm512_permutexvar_epi8(groups, bytes));
    _mm512_storeu_si512(out + 64 * b, _mm512_permutexvar_epi8(indices, alphabet));
  }
}

// The last digits of 24-bit values, 32 at a time in 16-bit lanes. 256 and 65536 both end in 6,
// so blue + 6 (green + red), at most 3,315, ends in the value's last digit; two permutes put each
// pixel's blue and green in one lane and its red in another for the multiply-adds, and a
// multiplication by 6554 / 65536 takes the tens off (exact below 16,389).
QUORVEL_VBMI void lastDigitsInVectors(const std::uint8_t* pixels, std::size_t count,
                                      std::uint8_t* digits, std::uint8_t* copy) {
  alignas(64) static constexpr auto kLanes = [] {
    std::array<std::array<std::uint8_t, 64>, 2> lanes{};
    for (unsigned i = 0; i < 32; ++i) {
      lanes[0][2 * i] = static_cast<std::uint8_t>(3 * i);
      lanes[0][2 * i + 1] = static_cast<std::uint8_t>(3 * i + 1);
      lanes[1][2 * i] = lanes[1][2 * i + 1] = static_cast<std::uint8_t>(3 * i + 2);
    }
    return lanes;
  }();
  const __m512i blueGreen = _mm512_load_si512(kLanes[0].data());
  const __m512i red = _mm512_load_si512(kLanes[1].data());
  const __m512i blueGreenWeights = _mm512_set1_epi16(0x0601);
  const __m512i redWeights = _mm512_set1_epi16(0x0006);
  const __m512i tenth = _mm512_set1_epi16(6554);
  const __m512i ten = _mm512_set1_epi16(10);
  for (std::size_t k = 0; k < count; k += 32) {
    const std::size_t n = std::min<std::size_t>(count - k, 32);
    const std::uint8_t* const at = pixels + 3 * k;
    const __mmask64 inFirst = firstBytes(3 * n);
    const __mmask64 inSecond = firstBytes(3 * n > 64 ? 3 * n - 64 : 0);
    const __m512i first = _mm512_maskz_loadu_epi8(inFirst, at);
    const __m512i second = _mm512_maskz_loadu_epi8(inSecond, at + 64);
    // The bytes copied as they were loaded: the copy then costs their stores alone.
    storeFirstBytes(copy + 3 * k, first, 3 * n);
    storeFirstBytes(copy + 3 * k + 64, _mm512_castsi512_si256(second), 3 * n > 64 ? 3 * n - 64 : 0);
    const __m512i sums = _mm512_add_epi16(
        _mm512_maddubs_epi16(_mm512_permutex2var_epi8(first, blueGreen, second), blueGreenWeights),
        _mm512_maddubs_epi16(_mm512_permutex2var_epi8(first, red, second), redWeights));
    const __m512i last =
        _mm512_sub_epi16(sums, _mm512_mullo_epi16(_mm512_mulhi_epu16(sums, tenth), ten));
    storeFirstBytes(digits + k, _mm512_cvtepi16_epi8(last), n);
  }
}

// Numbers of one or two characters from their digits, 64 at a time: each character a permute of
// a table of the ten numbers' characters, two characters interleaved by two more permutes (for
// the first 32 numbers and the last).
template <unsigned Length>
QUORVEL_VBMI void spellNumbersInVectors(const std::uint8_t* digits, std::size_t count,
                                        unsigned first, char* out) {
  alignas(64) std::array<char, 64> leads{};
  alignas(64) std::array<char, 64> seconds{};
  for (unsigned d = 0; d < 10; ++d) {
    const unsigned number = first + d;
    leads[d] = static_cast<char>('0' + (Length == 1 ? number : number / 10));
    seconds[d] = static_cast<char>('0' + number % 10);
  }
  const __m512i lead = _mm512_load_si512(leads.data());
  const __m512i second = _mm512_load_si512(seconds.data());
  alignas(64) static constexpr std::array<std::array<std::uint8_t, 64>, 2> kInterleave =
      interleavingHalves();
  const __m512i firstHalf = _mm512_load_si512(kInterleave[0].data());
  const __m512i secondHalf = _mm512_load_si512(kInterleave[1].data());
  for (std::size_t k = 0; k < count; k += 64) {
    const std::size_t n = std::min<std::size_t>(count - k, 64);
    const __m512i digit = _mm512_maskz_loadu_epi8(firstBytes(n), digits + k);
    const __m512i leading = _mm512_permutexvar_epi8(digit, lead);
    if constexpr (Length == 1) {
      storeFirstBytes(out + k, leading, n);
    } else {
      const __m512i trailing = _mm512_permutexvar_epi8(digit, second);
      storeFirstBytes(out + 2 * k, _mm512_permutex2var_epi8(leading, firstHalf, trailing), 2 * n);
      if (n > 32) {
        storeFirstBytes(out + 2 * k + 64, _mm512_permutex2var_epi8(leading, secondHalf, trailing),
                        2 * n - 64);
      }
    }
  }
}

// 64 indices at a time: their digits and each channel a table's lookup, and the channels
// interleaved as the pixels store them by a permute of blue and green and one of red into it for
// each of the three vectors of their bytes.
QUORVEL_VBMI void indexDigitsInVectors(const std::uint8_t* indices, std::size_t count,
                                       const IndexTables& tables, std::uint8_t* digits,
                                       std::uint8_t* pixels) {
  struct Interleave {
    std::array<std::array<std::uint8_t, 64>, 3> blueGreen;  // green's lanes 64 on
    std::array<std::array<std::uint8_t, 64>, 3> red;
    std::array<std::uint64_t, 3> redLanes;
  };
  alignas(64) static constexpr Interleave kInterleave = [] {
    Interleave i{};
    for (unsigned v = 0; v < 3; ++v) {
      for (unsigned j = 0; j < 64; ++j) {
        const unsigned byte = 64 * v + j;
        const auto pixel = static_cast<std::uint8_t>(byte / 3);
        i.blueGreen[v][j] = static_cast<std::uint8_t>(byte % 3 == 1 ? 64 + pixel : pixel);
        i.red[v][j] = pixel;
        if (byte % 3 == 2) i.redLanes[v] |= std::uint64_t{1} << j;
      }
    }
    return i;
  }();
  const ByteTableVectors digit = byteTableVectors(tables.digit);
  const ByteTableVectors blue = byteTableVectors(tables.blue);
  const ByteTableVectors green = byteTableVectors(tables.green);
  const ByteTableVectors red = byteTableVectors(tables.red);
  for (std::size_t k = 0; k < count; k += 64) {
    const std::size_t n = std::min<std::size_t>(count - k, 64);
    const __m512i index = _mm512_maskz_loadu_epi8(firstBytes(n), indices + k);
    const __mmask64 high = _mm512_movepi8_mask(index);
    storeFirstBytes(digits + k, lookUp(digit, index, high), n);
    const __m512i blues = lookUp(blue, index, high);
    const __m512i greens = lookUp(green, index, high);
    const __m512i reds = lookUp(red, index, high);
    for (std::size_t v = 0; v < 3 && 64 * v < 3 * n; ++v) {
      const __m512i bytes = _mm512_mask_permutexvar_epi8(
          _mm512_permutex2var_epi8(blues, _mm512_load_si512(kInterleave.blueGreen[v].data()),
                                   greens),
          kInterleave.redLanes[v], _mm512_load_si512(kInterleave.red[v].data()), reds);
      storeFirstBytes(pixels + 3 * k + 64 * v, bytes, 3 * n - 64 * v);
    }
  }
}

#pragma GCC diagnostic pop

#endif

// The --fill shades of a row, in one loop the compiler turns into vector code, its tables' look-ups
// gathered: each pixel's luminance, then each channel kept by that luminance's share and the rest
// of the way to its target added. No branch on whether a pixel is its neighbour's colour: a
// photo's mostly are not.
QUORVEL_VECTOR_CLONES void shadeRowOneByOne(const std::uint8_t* __restrict bgr, std::size_t count,
                                            const std::uint32_t* __restrict keep,
                                            const std::uint32_t* __restrict addBlue,
                                            const std::uint32_t* __restrict addGreen,
                                            const std::uint32_t* __restrict addRed,
                                            std::uint8_t* __restrict out) {
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint32_t blue = bgr[3 * i];
    const std::uint32_t green = bgr[3 * i + 1];
    const std::uint32_t red = bgr[3 * i + 2];
    const std::uint32_t lum = luminance(red, green, blue);
    const std::uint32_t kept = keep[lum];
    out[3 * i] = static_cast<std::uint8_t>((blue * kept + addBlue[lum]) >> 8);
    out[3 * i + 1] = static_cast<std::uint8_t>((green * kept + addGreen[lum]) >> 8);
    out[3 * i + 2] = static_cast<std::uint8_t>((red * kept + addRed[lum]) >> 8);
  }
}

// One loop of adds and a multiplication, which the compiler turns into vector code.
QUORVEL_VECTOR_CLONES void lastDigitsOneByOne(const std::uint8_t* __restrict pixels,
                                              std::size_t count, std::uint8_t* __restrict digits) {
  for (std::size_t k = 0; k < count; ++k) {
    // 256 and 65536 both end in 6.
    const std::uint32_t sum = pixels[3 * k] + 6 * (pixels[3 * k + 1] + pixels[3 * k + 2]);
    digits[k] = static_cast<std::uint8_t>(sum - (sum * 52429 >> 19) * 10);  // exact below 43,699
  }
}

// The numbers first + digits[k] of one or two characters each, in one loop the compiler turns
// into vector code.
template <unsigned Length>
QUORVEL_VECTOR_CLONES void spellNumbersOneByOne(const std::uint8_t* __restrict digits,
                                                std::size_t count, unsigned first,
                                                char* __restrict out) {
  for (std::size_t k = 0; k < count; ++k) {
    const unsigned number = first + digits[k];
    if constexpr (Length == 1) {
      out[k] = static_cast<char>('0' + number);
    } else {
      const unsigned tens = number * 205 >> 11;  // exact below 1024
      out[2 * k] = static_cast<char>('0' + tens);
      out[2 * k + 1] = static_cast<char>('0' + number - 10 * tens);
    }
  }
}

template <unsigned Length>
void spellNumbers(const std::uint8_t* digits, std::size_t count, unsigned first, char* out) {
#if defined(QUORVEL_VBMI_KERNELS)
  if (bytePermutesInVectors()) {
    spellNumbersInVectors<Length>(digits, count, first, out);
    return;
  }
#endif
  spellNumbersOneByOne<Length>(digits, count, first, out);
}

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

// Seven significant digits, in CSS's own spelling of a number (1.2, 0.9999, 7.450581e-09): a
// cell of a picture 2^27 pixels wide fitted to one column is that flat.
void putNumber(PageWriter& page, double value) {
  char text[32];
  const auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::general, 7);
  page.put(std::string_view(text, static_cast<std::size_t>(result.ptr - text)));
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
          encode(held, out);
          page_.commit(out + 4);
          held_ = 0;
        }
        continue;
      }
      const std::size_t groups = std::min<std::size_t>(count / 3, kGroupsAtOnce);
      char* out = page_.room(groups * 4);
      std::size_t g = 0;
#if defined(QUORVEL_VBMI_KERNELS)
      if (bytePermutesInVectors()) {
        encodeBase64InVectors(bytes, groups / 16, out);
        g = groups / 16 * 16;
      }
#endif
      for (; g < groups; ++g) encode(bytes + 3 * g, out + 4 * g);
      page_.commit(out + groups * 4);
      bytes += groups * 3;
      count -= groups * 3;
    }
  }
  void finish() {
    if (held_ == 0) return;
    std::uint8_t last[3] = {held[0], held_ > 1 ? held[1] : std::uint8_t{0}, 0};
    char text[4];
    encode(last, text);
    if (held_ == 1) text[2] = '=';
    text[3] = '=';
    page_.put(std::string_view(text, 4));
    held_ = 0;
  }

 private:
  static constexpr std::size_t kGroupsAtOnce = 1024;
  // Two characters for each 12 bits, the first in the low byte: half the lookups of one a
  // character.
  static constexpr std::array<std::uint16_t, 4096> kPairs = [] {
    std::array<std::uint16_t, 4096> pairs{};
    for (std::uint32_t n = 0; n < pairs.size(); ++n) {
      pairs[n] =
          static_cast<std::uint16_t>(static_cast<std::uint8_t>(kBase64Alphabet[n >> 6]) |
                                     static_cast<std::uint8_t>(kBase64Alphabet[n & 63]) << 8);
    }
    return pairs;
  }();
  static void encode(const std::uint8_t* in, char* out) {
    const std::uint32_t group = std::uint32_t{in[0]} << 16 | std::uint32_t{in[1]} << 8 | in[2];
    // One store of the four characters, the first pair's in the low half.
    std::uint8_t chars[4];
    putLe32(chars, std::uint32_t{kPairs[group >> 12]} | std::uint32_t{kPairs[group & 0xFFF]} << 16);
    std::memcpy(out, chars, sizeof chars);
  }

  PageWriter& page_;
  std::uint8_t held[3] = {};
  std::size_t held_ = 0;
};

void putLittle(std::uint8_t* at, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) at[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

}  // namespace

void lastDigits(const std::uint8_t* pixels, std::size_t count, std::uint8_t* digits,
                std::uint8_t* copy) {
#if defined(QUORVEL_VBMI_KERNELS)
  if (bytePermutesInVectors()) {
    lastDigitsInVectors(pixels, count, digits, copy);
    return;
  }
#endif
  lastDigitsOneByOne(pixels, count, digits);
  std::memcpy(copy, pixels, 3 * count);
}

void indexDigits(const std::uint8_t* indices, std::size_t count, const IndexTables& tables,
                 std::uint8_t* digits, std::uint8_t* pixels) {
#if defined(QUORVEL_VBMI_KERNELS)
  if (bytePermutesInVectors()) {
    indexDigitsInVectors(indices, count, tables, digits, pixels);
    return;
  }
#endif
  for (std::size_t k = 0; k < count; ++k) {
    const std::uint8_t index = indices[k];
    digits[k] = tables.digit[index];
    pixels[3 * k] = tables.blue[index];
    pixels[3 * k + 1] = tables.green[index];
    pixels[3 * k + 2] = tables.red[index];
  }
}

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
  shadeRowOneByOne(bgr, count, keep_.data(), added_[0].data(), added_[1].data(), added_[2].data(),
                   out);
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

void writeStyledClosing(PageWriter& page, std::string_view path, const PictureFacts& facts) {
  page.put("</div>\n<p class=\"c\">Automaticly generated with Quorvel ver. ");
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
  if (tiled_) page_.put("<div class=\"r\">");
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
    page_.put("</div>\n");
  }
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
  page_.put("<div style=\"");
  if (tiled_) {
    page_.put("width:calc(var(--w)*");
    putCount(page_, width);
    page_.put(");");
  } else if (rows != layout_.blockRows) {
    page_.put("height:calc(var(--h)*");
    putCount(page_, rows);
    page_.put(");");
  }
  page_.put("background-image:");
  writeImage(rows, width, false);
  page_.put("\">");
  if (fill_) {
    page_.put("<div class=\"d\" style=\"background-image:");
    writeImage(rows, width, true);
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

}  // namespace quorvel
