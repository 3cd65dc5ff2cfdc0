#include "pixels/colour_kernels.h"

#include <algorithm>

#include "pixels/processor.h"

namespace quorvel {

namespace {

std::uint8_t encoded(const ShareTables& tables, int sum) {
  return tables.encode[static_cast<std::size_t>(std::clamp(sum, 0, kShareOne))];
}

QUORVEL_PLAIN_LOOP void sumSharesPlain(const ShareTables& tables, std::uint8_t* pixels,
                                       std::size_t count, std::size_t step) {
  for (std::size_t i = 0; i < count; ++i, pixels += step) {
    const Share& r = tables.red[pixels[2]];
    const Share& g = tables.green[pixels[1]];
    const Share& b = tables.blue[pixels[0]];
    pixels[0] = encoded(tables, r.blue + g.blue + b.blue);
    pixels[1] = encoded(tables, r.green + g.green + b.green);
    pixels[2] = encoded(tables, r.red + g.red + b.red);
  }
}

#if defined(QUORVEL_SSE2_KERNELS)
// Two pixels' three shares each in one vector of 16-bit lanes.
__m128i sharesOf(const std::array<Share, 256>& table, std::uint8_t first, std::uint8_t second) {
  // Each share is an 8-byte load, into the low half and then the high one.
  const __m128d low = _mm_load_sd(reinterpret_cast<const double*>(&table[first]));
  return _mm_castpd_si128(_mm_loadh_pd(low, reinterpret_cast<const double*>(&table[second])));
}

// The sums of pixels `a` and `b`, clipped to 0 to 1.0.
__m128i summed(const ShareTables& tables, const std::uint8_t* a, const std::uint8_t* b) {
  const __m128i sum = _mm_adds_epi16(
      _mm_adds_epi16(sharesOf(tables.red, a[2], b[2]), sharesOf(tables.green, a[1], b[1])),
      sharesOf(tables.blue, a[0], b[0]));
  return _mm_min_epi16(_mm_max_epi16(sum, _mm_setzero_si128()),
                       _mm_set1_epi16(static_cast<short>(kShareOne)));
}

// A pixel's three clipped sums, in the low 48 bits of `lanes`, encoded into blue, green, red.
void encodeInto(const ShareTables& tables, std::uint64_t lanes, std::uint8_t* pixel) {
  pixel[0] = tables.encode[lanes & 0xFFFF];
  pixel[1] = tables.encode[(lanes >> 16) & 0xFFFF];
  pixel[2] = tables.encode[(lanes >> 32) & 0xFFFF];
}
#endif

}  // namespace

void sumShares(const ShareTables& tables, std::uint8_t* pixels, std::size_t count,
               std::size_t step) {
#if defined(QUORVEL_SSE2_KERNELS)
  // Four pixels at a time: the lanes leave the vectors two at once, where each lane alone would
  // take an extract of its own.
  std::size_t i = 0;
  for (; i + 4 <= count; i += 4, pixels += 4 * step) {
    std::uint8_t* const p[4] = {pixels, pixels + step, pixels + 2 * step, pixels + 3 * step};
    const __m128i first = summed(tables, p[0], p[1]);
    const __m128i second = summed(tables, p[2], p[3]);
    encodeInto(tables, static_cast<std::uint64_t>(_mm_cvtsi128_si64(first)), p[0]);
    encodeInto(tables,
               static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(first, first))),
               p[1]);
    encodeInto(tables, static_cast<std::uint64_t>(_mm_cvtsi128_si64(second)), p[2]);
    encodeInto(tables,
               static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(second, second))),
               p[3]);
  }
  sumSharesPlain(tables, pixels, count - i, step);
#else
  sumSharesPlain(tables, pixels, count, step);
#endif
}

}  // namespace quorvel
