#include "page/page_kernels.h"

#include <algorithm>
#include <cstring>

#include "core/little_endian.h"
#include "page/colour_run_encoder.h"
#include "pixels/vector_kernels.h"

namespace quorvel {

namespace {

// Two characters for each 12 bits, the first in the low byte: half the lookups of one a
// character.
constexpr std::array<std::uint16_t, 4096> kBase64Pairs = [] {
  std::array<std::uint16_t, 4096> pairs{};
  for (std::uint32_t n = 0; n < pairs.size(); ++n) {
    pairs[n] = static_cast<std::uint16_t>(static_cast<std::uint8_t>(kBase64Alphabet[n >> 6]) |
                                          static_cast<std::uint8_t>(kBase64Alphabet[n & 63]) << 8);
  }
  return pairs;
}();

#if defined(QUORVEL_VBMI_KERNELS)

// GCC 12's AVX-512 intrinsics start some results from a self-initialised "undefined" vector,
// which -Wmaybe-uninitialized and -Wuninitialized take for a read of an unset value (GCC bug
// 105593).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"

// Base64 of `blocks` blocks of 48 bytes, each 64 characters, in three vector operations (Mula and
// Lemire's): a byte permute puts each group of three bytes in a 32-bit lane, second byte
// first and again last; a multishift picks each character's six bits out of its lane (the
// alphabet's permute reads only the index's low six bits); and a permute of the alphabet.
QUORVEL_VBMI void encodeBase64Blocks(const std::uint8_t* in, std::size_t blocks, char* out) {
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

// Where the hex digits go; the pairs' permute takes the tag's '>' from there too.
constexpr std::size_t kTagHex = kColourTag.size();

// The texts of two pixels together: for each pattern of which of them change value (the first
// in bit 0) and each of the four pairs of a vector of slots (see below), the permute that puts
// them together from the tag's characters and the pairs' slots (from 64 on); and their length.
template <unsigned Length>
struct PairTexts {
  alignas(64) std::array<std::array<std::array<std::uint8_t, 64>, 4>, 4> indices{};
  std::array<std::uint8_t, 4> lengths{};
};
template <unsigned Length>
constexpr PairTexts<Length> kPairTexts = [] {
  PairTexts<Length> texts;
  for (unsigned pattern = 0; pattern < 4; ++pattern) {
    for (unsigned pair = 0; pair < 4; ++pair) {
      auto& index = texts.indices[pattern][pair];
      std::size_t at = 0;
      for (unsigned pixel = 0; pixel < 2; ++pixel) {
        const auto slot = static_cast<std::uint8_t>(64 + 16 * pair + 8 * pixel);
        if ((pattern >> pixel & 1) != 0) {
          for (std::uint8_t c = 0; c < kTagHex; ++c) index[at++] = c;
          for (std::uint8_t h = 0; h < 6; ++h) index[at++] = static_cast<std::uint8_t>(slot + h);
          index[at++] = kTagHex;
        }
        for (std::uint8_t c = 0; c < Length; ++c)
          index[at++] = static_cast<std::uint8_t>(slot + 6 + c);
      }
      texts.lengths[pattern] = static_cast<std::uint8_t>(at);
    }
  }
  return texts;
}();

// The first `n` (at most 16) pixels of three bytes at `pixels`, each in a 32-bit lane over a
// zero; the lanes past them are zero.
QUORVEL_VBMI __m512i spreadPixels(const std::uint8_t* pixels, std::size_t n) {
  alignas(64) static constexpr std::array<std::uint8_t, 64> kSpread = [] {
    std::array<std::uint8_t, 64> spread{};
    for (unsigned i = 0; i < 16; ++i) {
      for (unsigned j = 0; j < 3; ++j) spread[4 * i + j] = static_cast<std::uint8_t>(3 * i + j);
    }
    return spread;
  }();
  constexpr __mmask64 kThreeOfFour = 0x7777777777777777;
  return _mm512_maskz_permutexvar_epi8(kThreeOfFour, _mm512_load_si512(kSpread.data()),
                                       _mm512_maskz_loadu_epi8(firstBytes(3 * n), pixels));
}

// The last decimal digit of each 32-bit lane's value, in the lane. 256, 65536 and 2^24 all end in
// 6, so two multiply-adds of the bytes weighted 1, 6, 6, 6 make a number of at most 4,845 with the
// value's last digit, and a multiplication by 6554 / 65536 takes its tens off (exact below
// 16,389).
QUORVEL_VBMI __m512i lastDigitsOf(__m512i lanes) {
  const __m512i sums = _mm512_madd_epi16(_mm512_maddubs_epi16(lanes, _mm512_set1_epi32(0x06060601)),
                                         _mm512_set1_epi16(1));
  const __m512i tens = _mm512_mulhi_epu16(sums, _mm512_set1_epi32(6554));
  return _mm512_sub_epi32(sums, _mm512_mullo_epi16(tens, _mm512_set1_epi32(10)));
}

// The values of the `n` (at most 16) pixels at `bytes` in 32-bit lanes, and in `changes` which
// of them differ from the one before, whose value `previous` is and then becomes the last's.
template <unsigned Bytes>
QUORVEL_VBMI __m512i valuesOf(const std::uint8_t* bytes, std::size_t n, PixelValue& previous,
                              std::uint32_t& changes) {
  const __m512i values =
      Bytes == 3 ? spreadPixels(bytes, n)
                 : _mm512_maskz_loadu_epi32(static_cast<__mmask16>(firstBytes(n)), bytes);
  const __m512i before =
      _mm512_alignr_epi32(values, _mm512_set1_epi32(static_cast<int>(previous)), 15);
  changes = _mm512_cmpneq_epu32_mask(values, before);
  previous = Bytes == 3 ? PixelRun<24>{bytes, n}[n - 1] : PixelRun<32>{bytes, n}[n - 1];
  return values;
}

// The 8-byte slots of the 8 pixels of one half of `values`: the hex digits of red, green and
// blue, then the two characters of the number of the pixel's last digit (of `digits`), as
// `characters` spells them.
QUORVEL_VBMI __m512i slotsOf(__m512i values, __m512i digits, std::size_t half, __m512i characters) {
  // The bytes each slot starts from: the lane's red twice, green twice and blue twice (for
  // their high and low four bits), then its last digit twice, from the second vector of a
  // two-vector permute.
  alignas(64) static constexpr auto kSlots = [] {
    std::array<std::array<std::uint8_t, 64>, 2> slots{};
    constexpr std::array<std::uint8_t, 8> kFrom = {2, 2, 1, 1, 0, 0, 64, 64};
    for (unsigned h = 0; h < 2; ++h) {
      for (unsigned i = 0; i < 64; ++i) {
        slots[h][i] = static_cast<std::uint8_t>(kFrom[i % 8] + 4 * (8 * h + i / 8));
      }
    }
    return slots;
  }();
  // The bytes that keep their low four bits: the low hex digits, and the digit.
  constexpr __mmask64 kLowBits = 0xEAEAEAEAEAEAEAEA;
  const __m512i picked =
      _mm512_permutex2var_epi8(values, _mm512_load_si512(kSlots[half].data()), digits);
  const __m512i nibbles =
      _mm512_and_si512(_mm512_mask_blend_epi8(kLowBits, _mm512_srli_epi16(picked, 4), picked),
                       _mm512_set1_epi8(0x0F));
  // The number's characters are looked up from 16 and 32 on.
  const __m512i numberAt = _mm512_set1_epi64(std::int64_t{0x2010} << 48);
  return _mm512_permutexvar_epi8(_mm512_add_epi8(nibbles, numberAt), characters);
}

// The texts of a pair of pixels of `slots`, put together with the tag by the pair's permute.
QUORVEL_VBMI inline __m512i pairText(__m512i tag, const std::array<std::uint8_t, 64>& index,
                                     __m512i slots) {
  return _mm512_permutex2var_epi8(tag, _mm512_load_si512(index.data()), slots);
}

// Sixteen pixels at a time: their values in 32-bit lanes, compared with the one before each, and
// each pixel's six hex digits and number characters in an 8-byte slot, by one permute of the
// values and their last digits and one of `characters`. Then two pixels at a time, their texts
// are put together from the slots and the tag in one vector and stored in one go: the page moves
// on by the texts' length, and the next store overwrites the rest.
template <unsigned Bytes, unsigned Length>
QUORVEL_VBMI char* putTextsInVectors(char* out, const std::uint8_t* bytes, std::size_t count,
                                     const char* characters, PixelValue& run) {
  const __m512i table = _mm512_load_si512(characters);
  const __m512i tag =
      _mm512_mask_set1_epi8(_mm512_maskz_loadu_epi8(firstBytes(kTagHex), kColourTag.data()),
                            __mmask64{1} << kTagHex, '>');
  const PairTexts<Length>& pairs = kPairTexts<Length>;
  PixelValue previous = run;
  for (std::size_t k = 0; k < count; k += 16) {
    const std::size_t n = std::min<std::size_t>(count - k, 16);
    std::uint32_t changes = 0;
    const __m512i values = valuesOf<Bytes>(bytes + Bytes * k, n, previous, changes);
    const __m512i digits = lastDigitsOf(values);
    if (k + 16 < count) {
      // Sixteen pixels with more after them: eight whole pairs, in loops of constant counts.
      for (std::size_t half = 0; half < 2; ++half) {
        const __m512i slots = slotsOf(values, digits, half, table);
#pragma GCC unroll 4
        for (std::size_t i = 8 * half; i < 8 * half + 8; i += 2) {
          const std::uint32_t pattern = changes >> i & 3;
          _mm512_storeu_si512(out, pairText(tag, pairs.indices[pattern][i / 2 % 4], slots));
          out += pairs.lengths[pattern];
        }
      }
      continue;
    }
    for (std::size_t half = 0; 8 * half < n; ++half) {
      const __m512i slots = slotsOf(values, digits, half, table);
      const std::size_t last = std::min<std::size_t>(n, 8 * half + 8);
      for (std::size_t i = 8 * half; i < last; i += 2) {
        // A last pixel alone is its pair's first, its second taken as unchanged and left out.
        const bool alone = i + 1 == last;
        const std::uint32_t pattern = changes >> i & (alone ? 1 : 3);
        const std::size_t length = pairs.lengths[pattern] - (alone ? Length : 0);
        const __m512i text = pairText(tag, pairs.indices[pattern][i / 2 % 4], slots);
        // The run's last store writes no more than its text: the page's room may end there.
        if (k + i + 2 < count) {
          _mm512_storeu_si512(out, text);
        } else {
          _mm512_mask_storeu_epi8(out, firstBytes(length), text);
        }
        out += length;
      }
    }
  }
  run = previous;
  return out;
}

#pragma GCC diagnostic pop

#endif

// The --fill shades of a row, in one loop the compiler turns into vector code, its tables' look-ups
// gathered: each pixel's luminance, then each channel kept by that luminance's share and the rest
// of the way to its target added. No branch on whether a pixel is its neighbour's colour: a
// photo's mostly are not.
QUORVEL_VECTOR_CLONES void shadeColoursOneByOne(
    const std::uint8_t* __restrict bgr, std::size_t count, const std::uint32_t* __restrict keep,
    const std::uint32_t* __restrict addBlue, const std::uint32_t* __restrict addGreen,
    const std::uint32_t* __restrict addRed, std::uint8_t* __restrict out) {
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

}  // namespace

void encodeBase64(const std::uint8_t* in, std::size_t groups, char* out) {
  std::size_t g = 0;
#if defined(QUORVEL_VBMI_KERNELS)
  if (bytePermutesInVectors()) {
    encodeBase64Blocks(in, groups / 16, out);
    g = groups / 16 * 16;
  }
#endif
  for (; g < groups; ++g) {
    const std::uint8_t* group = in + 3 * g;
    const std::uint32_t bits =
        std::uint32_t{group[0]} << 16 | std::uint32_t{group[1]} << 8 | group[2];
    // One store of the four characters, the first pair's in the low half.
    std::uint8_t chars[4];
    putLe32(chars, std::uint32_t{kBase64Pairs[bits >> 12]} |
                       std::uint32_t{kBase64Pairs[bits & 0xFFF]} << 16);
    std::memcpy(out + 4 * g, chars, sizeof chars);
  }
}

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

template void spellNumbers<1>(const std::uint8_t* digits, std::size_t count, unsigned first,
                              char* out);
template void spellNumbers<2>(const std::uint8_t* digits, std::size_t count, unsigned first,
                              char* out);

void shadeColours(const std::uint8_t* bgr, std::size_t count, const std::uint32_t* keep,
                  const std::uint32_t* addBlue, const std::uint32_t* addGreen,
                  const std::uint32_t* addRed, std::uint8_t* out) {
  shadeColoursOneByOne(bgr, count, keep, addBlue, addGreen, addRed, out);
}

char* putDirectTextsInVectors(char* out, const std::uint8_t* bytes, std::size_t count,
                              unsigned bytesPerPixel, unsigned numberLength, const char* characters,
                              PixelValue& run) {
#if defined(QUORVEL_VBMI_KERNELS)
  if (bytesPerPixel == 3) {
    return numberLength == 1 ? putTextsInVectors<3, 1>(out, bytes, count, characters, run)
                             : putTextsInVectors<3, 2>(out, bytes, count, characters, run);
  }
  return numberLength == 1 ? putTextsInVectors<4, 1>(out, bytes, count, characters, run)
                           : putTextsInVectors<4, 2>(out, bytes, count, characters, run);
#else
  (void)bytes;
  (void)count;
  (void)bytesPerPixel;
  (void)numberLength;
  (void)characters;
  (void)run;
  return out;
#endif
}

}  // namespace quorvel
