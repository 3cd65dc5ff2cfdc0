#include "pixels/fit_kernels.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#if defined(__SSE2__) && !defined(QUORVEL_SCALAR_KERNELS)
#define QUORVEL_SSE2_KERNELS
#include <emmintrin.h>
#endif

namespace quorvel {

// On x86-64 Linux the loops are also built for AVX2 and the better of the two is chosen when the
// program starts (an ifunc): twice the bytes per instruction where the processor has it.
#if defined(__x86_64__) && defined(__linux__) && defined(__GNUC__) && !defined(__clang__) && \
    !defined(QUORVEL_SCALAR_KERNELS)
#define QUORVEL_VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
// And the bit count with the processor's own popcnt, which x86-64's baseline lacks (without it
// the count is a call to libgcc's loop a word).
#define QUORVEL_POPCOUNT_CLONES __attribute__((target_clones("popcnt", "default")))
#else
#define QUORVEL_VECTOR_CLONES
#define QUORVEL_POPCOUNT_CLONES
#endif

// The scalar build keeps the compiler from turning the plain loops into vector code of its own,
// so that it runs what a processor without vectors would.
#if defined(QUORVEL_SCALAR_KERNELS) && defined(__GNUC__) && !defined(__clang__)
#define QUORVEL_PLAIN_LOOP __attribute__((optimize("no-tree-vectorize")))
#else
#define QUORVEL_PLAIN_LOOP
#endif

QUORVEL_VECTOR_CLONES QUORVEL_PLAIN_LOOP void addToColumnSums(std::uint16_t* sums,
                                                              const std::uint8_t* bytes,
                                                              std::size_t count) {
  for (std::size_t k = 0; k < count; ++k) {
    sums[k] = static_cast<std::uint16_t>(sums[k] + bytes[k]);
  }
}

namespace {

QUORVEL_VECTOR_CLONES QUORVEL_PLAIN_LOOP void addTwoRows(std::uint16_t* __restrict sums,
                                                         const std::uint8_t* __restrict a,
                                                         const std::uint8_t* __restrict b,
                                                         std::size_t count) {
  for (std::size_t k = 0; k < count; ++k) {
    sums[k] = static_cast<std::uint16_t>(sums[k] + a[k] + b[k]);
  }
}

QUORVEL_VECTOR_CLONES QUORVEL_PLAIN_LOOP void addThreeRows(std::uint16_t* __restrict sums,
                                                           const std::uint8_t* __restrict a,
                                                           const std::uint8_t* __restrict b,
                                                           const std::uint8_t* __restrict c,
                                                           std::size_t count) {
  for (std::size_t k = 0; k < count; ++k) {
    sums[k] = static_cast<std::uint16_t>(sums[k] + a[k] + b[k] + c[k]);
  }
}

QUORVEL_VECTOR_CLONES QUORVEL_PLAIN_LOOP void addFourRows(std::uint16_t* __restrict sums,
                                                          const std::uint8_t* __restrict a,
                                                          const std::uint8_t* __restrict b,
                                                          const std::uint8_t* __restrict c,
                                                          const std::uint8_t* __restrict d,
                                                          std::size_t count) {
  for (std::size_t k = 0; k < count; ++k) {
    sums[k] = static_cast<std::uint16_t>(sums[k] + a[k] + b[k] + c[k] + d[k]);
  }
}

// lanes[k] += columns[Stride * i + k] for k < 4 and i < count: four lanes make one vector add a
// column, where three would be added one by one. The fourth lane (the next column's blue, or a
// 32-bit pixel's fourth byte) is dropped by the caller.
template <std::uint64_t Stride>
QUORVEL_PLAIN_LOOP void addUpLanes(const std::uint16_t* columns, std::uint64_t count,
                                   std::array<std::uint32_t, 4>& lanes) {
#if defined(QUORVEL_SSE2_KERNELS)
  const __m128i zero = _mm_setzero_si128();
  __m128i sum = zero;
  for (std::uint64_t i = 0; i < count; ++i) {
    const __m128i four = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(columns + Stride * i));
    sum = _mm_add_epi32(sum, _mm_unpacklo_epi16(four, zero));
  }
  _mm_storeu_si128(reinterpret_cast<__m128i*>(lanes.data()), sum);
#else
  for (std::uint64_t i = 0; i < count; ++i) {
    for (std::size_t k = 0; k < 4; ++k) lanes[k] += columns[Stride * i + k];
  }
#endif
}

// 32-bit partial sums, flushed every 65537 columns (65537 x 65535 fits).
template <std::uint64_t Stride>
void addColumnsToBoxes(const std::uint16_t* columns, const std::array<unsigned, 3>& channelLanes,
                       const std::uint64_t* bounds, std::uint64_t boxes, std::uint64_t* boxSums) {
  constexpr std::uint64_t kColumnsPerPart = 0xFFFFFFFF / 0xFFFF;
  for (std::uint64_t x = 0; x < boxes; ++x) {
    for (std::uint64_t from = bounds[x]; from < bounds[x + 1]; from += kColumnsPerPart) {
      const std::uint64_t to = std::min(bounds[x + 1], from + kColumnsPerPart);
      std::array<std::uint32_t, 4> lanes{};
      addUpLanes<Stride>(columns + Stride * from, to - from, lanes);
      for (std::size_t k = 0; k < 3; ++k) boxSums[3 * x + k] += lanes[channelLanes[k]];
    }
  }
}

}  // namespace

void addRowsToColumnSums(std::uint16_t* sums, const std::uint8_t* const* rows, std::size_t n,
                         std::size_t count) {
  switch (n) {
    case 4:
      addFourRows(sums, rows[0], rows[1], rows[2], rows[3], count);
      break;
    case 3:
      addThreeRows(sums, rows[0], rows[1], rows[2], count);
      break;
    default:
      addTwoRows(sums, rows[0], rows[1], count);
      break;
  }
}

void addColumnsToBoxes(const std::uint16_t* columns, unsigned stride,
                       const std::array<unsigned, 3>& lanes, const std::uint64_t* bounds,
                       std::uint64_t boxes, std::uint64_t* boxSums) {
  if (stride == 4) {
    addColumnsToBoxes<4>(columns, lanes, bounds, boxes, boxSums);
  } else {
    addColumnsToBoxes<3>(columns, lanes, bounds, boxes, boxSums);
  }
}

namespace {

// One loop a word size, whose shifts by the same count for every word and multiplications in 32
// bits the compiler turns into vector code.
template <class Word>
QUORVEL_VECTOR_CLONES QUORVEL_PLAIN_LOOP void spellWords(const std::uint8_t* words,
                                                         std::size_t count,
                                                         const std::array<WordChannel, 3>& channels,
                                                         std::uint32_t* __restrict colours) {
  const WordChannel blue = channels[0];
  const WordChannel green = channels[1];
  const WordChannel red = channels[2];
  const auto widen = [](std::uint32_t word, const WordChannel& c) {
    return ((((word & c.mask) >> c.shift) * 255 + c.half) * c.multiplier) >> c.divisorShift;
  };
  for (std::size_t k = 0; k < count; ++k) {
    Word stored;
    std::memcpy(&stored, words + sizeof(Word) * k, sizeof stored);
    if constexpr (std::endian::native == std::endian::big) {
      stored = sizeof(Word) == 2 ? static_cast<Word>(__builtin_bswap16(stored))
                                 : static_cast<Word>(__builtin_bswap32(stored));
    }
    const std::uint32_t word = stored;
    colours[k] = widen(word, blue) | widen(word, green) << 8 | widen(word, red) << 16;
  }
}

}  // namespace

void spellWords(const std::uint8_t* words, unsigned bytes, std::size_t count,
                const std::array<WordChannel, 3>& channels, std::uint32_t* colours) {
  if (bytes == 2) {
    spellWords<std::uint16_t>(words, count, channels, colours);
  } else {
    spellWords<std::uint32_t>(words, count, channels, colours);
  }
}

namespace {

// A carry-save add of each byte's bits into the planes, lowest plane first: one pass over the
// row for all of them, which the compiler turns into vector code.
template <unsigned Planes>
QUORVEL_VECTOR_CLONES QUORVEL_PLAIN_LOOP void addBitsToPlanes(std::uint8_t* __restrict planes,
                                                              std::size_t stride,
                                                              const std::uint8_t* __restrict bytes,
                                                              std::size_t count) {
  for (std::size_t k = 0; k < count; ++k) {
    std::uint8_t carry = bytes[k];
#pragma GCC unroll 16
    for (unsigned p = 0; p < Planes; ++p) {
      const std::uint8_t was = planes[p * stride + k];
      planes[p * stride + k] = static_cast<std::uint8_t>(was ^ carry);
      carry = static_cast<std::uint8_t>(carry & was);
    }
  }
}

// The 64 bits from byte `at` on, the first one highest.
std::uint64_t bitsAt(const std::uint8_t* bytes, std::size_t at) {
  std::uint64_t word = 0;
  std::memcpy(&word, bytes + at, sizeof word);
  if constexpr (std::endian::native == std::endian::little) word = __builtin_bswap64(word);
  return word;
}

}  // namespace

void addBitsToPlanes(std::uint8_t* planes, unsigned planeCount, std::size_t stride, std::size_t at,
                     const std::uint8_t* bytes, std::size_t count) {
  using Add = void (*)(std::uint8_t*, std::size_t, const std::uint8_t*, std::size_t);
  static constexpr std::array<Add, kMostPlanes> kAdd = {
      addBitsToPlanes<1>, addBitsToPlanes<2>, addBitsToPlanes<3>,
      addBitsToPlanes<4>, addBitsToPlanes<5>, addBitsToPlanes<6>,
      addBitsToPlanes<7>, addBitsToPlanes<8>, addBitsToPlanes<kMostPlanes>};
  kAdd[std::clamp(planeCount, 1u, kMostPlanes) - 1](planes + at, stride, bytes, count);
}

namespace {

// The set pixels before each box's first column, each plane's count weighted by its bit, from one
// pass along the planes together: a box's count is the difference of its two ends'.
template <unsigned Planes>
QUORVEL_POPCOUNT_CLONES void planeCountsToBoxes(const std::uint8_t* planes, std::size_t stride,
                                                const std::uint64_t* bounds, std::uint64_t boxes,
                                                std::uint32_t* ones) {
  std::array<std::uint64_t, Planes> before{};  // each plane's set bits in the words before `word`
  std::uint64_t word = 0;
  std::uint64_t previous = 0;  // the weighted count before the box's first column
  for (std::uint64_t x = 0; x <= boxes; ++x) {
    const std::uint64_t column = bounds[x];
    // A whole word's count needs no order of its bits.
    for (; word < column / 64; ++word) {
      for (unsigned p = 0; p < Planes; ++p) {
        std::uint64_t whole = 0;
        std::memcpy(&whole, planes + p * stride + word * 8, sizeof whole);
        before[p] += static_cast<std::uint64_t>(std::popcount(whole));
      }
    }
    const unsigned inWord = column % 64;
    std::uint64_t upTo = 0;
    for (unsigned p = 0; p < Planes; ++p) {
      const std::uint64_t head =
          inWord == 0 ? 0 : bitsAt(planes + p * stride, word * 8) >> (64 - inWord);
      upTo += (before[p] + static_cast<std::uint64_t>(std::popcount(head))) << p;
    }
    if (x > 0) ones[x - 1] += static_cast<std::uint32_t>(upTo - previous);
    previous = upTo;
  }
}

}  // namespace

void planeCountsToBoxes(const std::uint8_t* planes, unsigned planeCount, std::size_t stride,
                        const std::uint64_t* bounds, std::uint64_t boxes, std::uint32_t* ones) {
  using Count = void (*)(const std::uint8_t*, std::size_t, const std::uint64_t*, std::uint64_t,
                         std::uint32_t*);
  static constexpr std::array<Count, kMostPlanes> kCount = {
      planeCountsToBoxes<1>, planeCountsToBoxes<2>, planeCountsToBoxes<3>,
      planeCountsToBoxes<4>, planeCountsToBoxes<5>, planeCountsToBoxes<6>,
      planeCountsToBoxes<7>, planeCountsToBoxes<8>, planeCountsToBoxes<kMostPlanes>};
  kCount[std::clamp(planeCount, 1u, kMostPlanes) - 1](planes, stride, bounds, boxes, ones);
}

QUORVEL_POPCOUNT_CLONES
std::uint64_t countSetBits(const std::uint8_t* bytes, std::size_t from, std::size_t to) {
  if (from >= to) return 0;
  const std::size_t first = from / 8;
  const std::size_t last = (to - 1) / 8;
  const unsigned head = 0xFFu >> (from % 8);
  const unsigned tail = (0xFFu << (7 - (to - 1) % 8)) & 0xFFu;
  if (first == last) return static_cast<std::uint64_t>(std::popcount(bytes[first] & head & tail));
  std::uint64_t ones = static_cast<std::uint64_t>(std::popcount(bytes[first] & head)) +
                       static_cast<std::uint64_t>(std::popcount(bytes[last] & tail));
  std::size_t at = first + 1;
  for (; at + 8 <= last; at += 8) {
    std::uint64_t word = 0;
    std::memcpy(&word, bytes + at, sizeof word);
    ones += static_cast<std::uint64_t>(std::popcount(word));
  }
  for (; at < last; ++at) ones += static_cast<std::uint64_t>(std::popcount(bytes[at]));
  return ones;
}

}  // namespace quorvel
