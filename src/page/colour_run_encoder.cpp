#include "page/colour_run_encoder.h"

#include "pixels/vector_kernels.h"

namespace quorvel {

namespace {

#if defined(QUORVEL_VBMI_KERNELS)

// GCC 12's AVX-512 intrinsics start some results from a self-initialised "undefined" vector,
// which -Wmaybe-uninitialized and -Wuninitialized take for a read of an unset value (GCC bug
// 105593).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"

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

}  // namespace

ColourRunEncoder::ColourRunEncoder(PageWriter& page, const ImageInfo& image,
                                   std::int32_t digitOffset)
    : page_(page), numbers_(digitOffset), rule_(image) {
  inVectors_ = bytePermutesInVectors() && (numbers_.oneLength == 1 || numbers_.oneLength == 2);
  kHexDigits.copy(characters_.data(), kHexDigits.size());
  for (unsigned digit = 0; digit < 10; ++digit) {
    characters_[16 + digit] = numbers_.text[digit][0];
    characters_[32 + digit] = numbers_.text[digit][1];
  }
  if (image.kind != PixelKind::Indexed) return;
  ready_ = numbers_.longest <= kReadyNumberLength;
  if (!ready_) return;
  for (unsigned index = 0; index < readyTexts_.size(); ++index) {
    char* text = readyTexts_[index].data();
    const std::size_t length = numbers_.length[index % 10];
    std::memcpy(putTag(text, image.palette[index]), numbers_.text[index % 10].data(), length);
    std::memcpy(text + kReadySlot, numbers_.text[index % 10].data(), length);
    readyLengths_[index] = {static_cast<std::uint8_t>(kOpenLength + length),
                            static_cast<std::uint8_t>(length)};
  }
  grouped_ = image.bits == 1;
  for (PixelValue before = 0; grouped_ && before < 2; ++before) {
    for (unsigned pattern = 0; pattern < 16; ++pattern) {
      PixelValue run = before;
      char* text = groupTexts_[before][pattern].data();
      const auto fourPixels = static_cast<std::uint8_t>(pattern << 4);
      const char* end = putReady(text, 4, PixelRun<1>{&fourPixels, 4}, run);
      groupLengths_[before][pattern] = static_cast<std::uint8_t>(end - text);
    }
  }
}

void ColourRunEncoder::putRun(ShownRun run) {
  if (run.count == 0) return;
  char* out = page_.room(run.count * kMaxPixelText);
  const auto key = [&](std::size_t i) { return std::uint64_t{run.colourAt(i)} << 32 | run[i]; };
  // As for every kind, the first pixel opens a run of its own.
  std::uint64_t previous = runOpen_ ? runShown_ : ~key(0);
  for (std::size_t i = 0; i < run.count; ++i) {
    const std::uint64_t value = key(i);
    if (value != previous) out = putTag(out, run.colourAt(i));
    const unsigned digit = run[i] % 10;
    std::memcpy(out, numbers_.text[digit].data(), kNumberSlot);
    out += numbers_.length[digit];
    previous = value;
  }
  runShown_ = previous;
  runOpen_ = true;
  page_.commit(out);
}

char* ColourRunEncoder::putDirectInVectors(char* out, const std::uint8_t* bytes, std::size_t count,
                                           unsigned bytesPerPixel, PixelValue& run) {
#if defined(QUORVEL_VBMI_KERNELS)
  const char* const characters = characters_.data();
  if (bytesPerPixel == 3) {
    return numbers_.oneLength == 1 ? putTextsInVectors<3, 1>(out, bytes, count, characters, run)
                                   : putTextsInVectors<3, 2>(out, bytes, count, characters, run);
  }
  return numbers_.oneLength == 1 ? putTextsInVectors<4, 1>(out, bytes, count, characters, run)
                                 : putTextsInVectors<4, 2>(out, bytes, count, characters, run);
#else
  // Never set without the vector loops (inVectors_); the plain loops stand in all the same.
  return bytesPerPixel == 3 ? putDirect<Colour::Direct>(out, PixelRun<24>{bytes, count}, run)
                            : putDirect<Colour::Direct>(out, PixelRun<32>{bytes, count}, run);
#endif
}

}  // namespace quorvel
