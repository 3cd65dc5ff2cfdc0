#include "pixels/fit_kernels.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>
#include <utility>

#include "pixels/vector_kernels.h"

namespace quorvel {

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

QUORVEL_PLAIN_LOOP void addIndicesOneByOne(std::uint16_t* planes, std::size_t planeStride,
                                           const std::uint8_t* const* rows, std::size_t n,
                                           std::size_t count, const ChannelTables& tables) {
  std::uint16_t* const blue = planes;
  std::uint16_t* const green = planes + planeStride;
  std::uint16_t* const red = planes + 2 * planeStride;
  for (std::size_t r = 0; r < n; ++r) {
    const std::uint8_t* const indices = rows[r];
    for (std::size_t k = 0; k < count; ++k) {
      const std::uint8_t index = indices[k];
      blue[k] = static_cast<std::uint16_t>(blue[k] + tables.blue[index]);
      green[k] = static_cast<std::uint16_t>(green[k] + tables.green[index]);
      red[k] = static_cast<std::uint16_t>(red[k] + tables.red[index]);
    }
  }
}

QUORVEL_PLAIN_LOOP void addPackedIndicesOneByOne(std::uint16_t* planes, std::size_t planeStride,
                                                 const std::uint8_t* const* rows, std::size_t n,
                                                 unsigned bits, std::size_t count,
                                                 const ChannelTables& tables) {
  const unsigned perByte = 8 / bits;
  const unsigned mask = (1u << bits) - 1;
  for (std::size_t r = 0; r < n; ++r) {
    for (std::size_t k = 0; k < count; ++k) {
      const unsigned index = (rows[r][k / perByte] >> (8 - bits * (k % perByte + 1))) & mask;
      std::uint16_t* const at = planes + k;
      at[0] = static_cast<std::uint16_t>(at[0] + tables.blue[index]);
      at[planeStride] = static_cast<std::uint16_t>(at[planeStride] + tables.green[index]);
      at[2 * planeStride] = static_cast<std::uint16_t>(at[2 * planeStride] + tables.red[index]);
    }
  }
}

QUORVEL_PLAIN_LOOP void addWordsOneByOne(std::uint16_t* planes, std::size_t planeStride,
                                         const std::uint8_t* const* rows, std::size_t n,
                                         std::size_t count,
                                         const std::array<WordChannel, 3>& channels,
                                         const ChannelTables& tables) {
  const std::array<const std::array<std::uint8_t, 256>*, 3> byChannel = {
      &tables.blue, &tables.green, &tables.red};
  for (std::size_t r = 0; r < n; ++r) {
    for (std::size_t k = 0; k < count; ++k) {
      std::uint16_t word = 0;
      std::memcpy(&word, rows[r] + 2 * k, sizeof word);
      if constexpr (std::endian::native == std::endian::big) word = __builtin_bswap16(word);
      for (std::size_t c = 0; c < 3; ++c) {
        const std::size_t at = c * planeStride + k;
        planes[at] = static_cast<std::uint16_t>(
            planes[at] + (*byChannel[c])[(word & channels[c].mask) >> channels[c].shift]);
      }
    }
  }
}

// What the plain loops make of `overwrite`: the planes' first `count` sums cleared before.
void clearPlanes(std::uint16_t* planes, std::size_t planeStride, std::size_t count) {
  for (std::size_t c = 0; c < 3; ++c) std::fill_n(planes + c * planeStride, count, 0);
}

QUORVEL_PLAIN_LOOP void addPlanesToBoxesOneByOne(const std::uint16_t* planes,
                                                 std::size_t planeStride,
                                                 const std::uint64_t* bounds, std::uint64_t boxes,
                                                 std::uint64_t* boxSums) {
  for (std::size_t c = 0; c < 3; ++c) {
    const std::uint16_t* const plane = planes + c * planeStride;
    for (std::uint64_t x = 0; x < boxes; ++x) {
      std::uint64_t sum = 0;
      for (std::uint64_t k = bounds[x]; k < bounds[x + 1]; ++k) sum += plane[k];
      boxSums[3 * x + c] += sum;
    }
  }
}

#if defined(QUORVEL_VBMI_KERNELS)

// GCC 12's AVX-512 intrinsics start some results from a self-initialised "undefined" vector,
// which -Wmaybe-uninitialized, and -Wuninitialized where it is sure, take for a read of an unset
// value (GCC bug 105593).
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"

// Two rows' indices side by side, for the first 32 pixels and for the last.
struct Halves {
  __m512i of[2];
};

// 64 pixels at a time, of all n rows (at most kMostRowsInPlanes), two rows at a time: a permute
// of their indices puts each pixel's two side by side, so that once looked up one multiply-add
// of the bytes by ones makes the pixel's 16-bit sum of both rows, for the first 32 pixels and
// again for the last. A last row of its own (and a row that comes alone, as an RLE or GIF decoder
// hands them on) is looked up once, its first 32 pixels in the lanes' low bytes and the last 32 in
// their high ones. The rows' sums stay in registers, and each plane is loaded and stored once for
// all of them. `Indices` says where a row's 64 pixels are, how they are spread a byte each, and
// how a channel looks them up.
template <class Indices>
QUORVEL_VBMI void addIndexRowsToPlanes(std::uint16_t* planes, std::size_t planeStride,
                                       const std::uint8_t* const* rows, std::size_t n,
                                       std::size_t count, bool overwrite, const Indices& indices) {
  const __m512i ones = _mm512_set1_epi16(0x0101);
  const __m512i lowBytes = _mm512_set1_epi16(0x00FF);
  const std::size_t rowBytes = Indices::bytesOf(count);
  for (std::size_t k = 0; k < count; k += 64) {
    const std::size_t left = std::min<std::size_t>(count - k, 64);
    const std::size_t at = Indices::bytesOf(k);
    const __mmask64 take = firstBytes(std::min(rowBytes - at, Indices::bytesOf(64)));
    __m512i sums[3][2] = {};
    std::size_t r = 0;
    for (; r + 1 < n; r += 2) {
      const Halves halves = indices.pairs(_mm512_maskz_loadu_epi8(take, rows[r] + at),
                                          _mm512_maskz_loadu_epi8(take, rows[r + 1] + at));
      for (std::size_t h = 0; h < 2; ++h) {
        for (std::size_t c = 0; c < 3; ++c) {
          sums[c][h] = _mm512_add_epi16(
              sums[c][h], _mm512_maddubs_epi16(indices.lookUp(c, halves.of[h]), ones));
        }
      }
    }
    if (r < n) {
      const __m512i index = indices.one(_mm512_maskz_loadu_epi8(take, rows[r] + at));
      for (std::size_t c = 0; c < 3; ++c) {
        const __m512i bytes = indices.lookUp(c, index);
        sums[c][0] = _mm512_add_epi16(sums[c][0], _mm512_and_si512(bytes, lowBytes));
        sums[c][1] = _mm512_add_epi16(sums[c][1], _mm512_srli_epi16(bytes, 8));
      }
    }
    const __mmask32 inHalf[2] = {firstLanes(left), firstLanes(left > 32 ? left - 32 : 0)};
    for (std::size_t c = 0; c < 3; ++c) {
      for (std::size_t h = 0; h < 2; ++h) {
        std::uint16_t* const to = planes + c * planeStride + k + 32 * h;
        const __m512i before =
            overwrite ? _mm512_setzero_si512() : _mm512_maskz_loadu_epi16(inHalf[h], to);
        storeFirstLanes(to, _mm512_add_epi16(before, sums[c][h]),
                        left > 32 * h ? left - 32 * h : 0);
      }
    }
  }
}

// 8-bit indices, a byte each already, looked up in 256-byte tables by two-table permutes.
struct ByteIndices {
  std::array<ByteTableVectors, 3> channels;
  __m512i firstHalf;
  __m512i secondHalf;
  __m512i halvesOfOne;

  QUORVEL_VBMI explicit ByteIndices(const ChannelTables& tables)
      : channels{byteTableVectors(tables.blue), byteTableVectors(tables.green),
                 byteTableVectors(tables.red)} {
    alignas(64) static constexpr std::array<std::array<std::uint8_t, 64>, 2> kPairs =
        interleavingHalves();
    alignas(64) static constexpr std::array<std::uint8_t, 64> kHalves = interleavingIndices(32);
    firstHalf = _mm512_load_si512(kPairs[0].data());
    secondHalf = _mm512_load_si512(kPairs[1].data());
    halvesOfOne = _mm512_load_si512(kHalves.data());
  }
  static constexpr std::size_t bytesOf(std::size_t pixels) { return pixels; }
  QUORVEL_VBMI Halves pairs(__m512i upper, __m512i lower) const {
    return {_mm512_permutex2var_epi8(upper, firstHalf, lower),
            _mm512_permutex2var_epi8(upper, secondHalf, lower)};
  }
  QUORVEL_VBMI __m512i one(__m512i bytes) const {
    return _mm512_permutexvar_epi8(halvesOfOne, bytes);
  }
  QUORVEL_VBMI __m512i lookUp(std::size_t c, __m512i index) const {
    return quorvel::lookUp(channels[c], index, _mm512_movepi8_mask(index));
  }
};

// The byte permutes and 16-bit shifts that spread 2- or 4-bit indices a byte each, in the lanes
// ByteIndices' permutes put 8-bit ones in: `pairs` for two rows (the second vector's lanes 64 on)
// side by side, a half of 32 pixels each; `one` for a row alone, its first 32 pixels in the lanes'
// low bytes and the last 32 in their high ones. Each lane takes the byte its pixel is in, and a
// 16-bit lane's shift moves its high byte's low bits into its low byte's top ones, which the
// index's mask then clears.
struct IndexSpread {
  std::array<std::array<std::uint8_t, 64>, 2> pairs{};
  std::array<std::uint8_t, 64> one{};
  std::array<std::uint16_t, 32> shifts{};
};

constexpr IndexSpread indexSpread(unsigned bits) {
  IndexSpread spread;
  const unsigned perByte = 8 / bits;
  // A lane of a two-vector permute that takes pixel `lane` (of the second vector from 64 on).
  const auto byteOf = [&](std::uint8_t lane) {
    return static_cast<std::uint8_t>(lane < 64 ? lane / perByte : 64 + (lane - 64) / perByte);
  };
  const std::array<std::array<std::uint8_t, 64>, 2> pairs = interleavingHalves();
  const std::array<std::uint8_t, 64> one = interleavingIndices(32);
  for (unsigned j = 0; j < 64; ++j) {
    for (unsigned h = 0; h < 2; ++h) spread.pairs[h][j] = byteOf(pairs[h][j]);
    spread.one[j] = byteOf(one[j]);
  }
  // Pixel i and pixel 32 + i, which share lane i, sit at the same place in their bytes.
  for (unsigned i = 0; i < 32; ++i) {
    spread.shifts[i] = static_cast<std::uint16_t>(8 - bits * (i % perByte + 1));
  }
  return spread;
}

// 2- or 4-bit indices as stored, from a byte's high bits on: their 16 colours are looked up in one
// byte shuffle a channel (a 128-bit table, repeated in each quarter), where bytes need two
// permutes, and they are not unpacked first.
template <unsigned Bits>
struct PackedIndices {
  static_assert(Bits == 2 || Bits == 4);
  __m512i channels[3];
  __m512i firstHalf;
  __m512i secondHalf;
  __m512i halvesOfOne;
  __m512i shifts;
  __m512i indexBits;

  QUORVEL_VBMI explicit PackedIndices(const ChannelTables& tables) {
    const std::array<const std::array<std::uint8_t, 256>*, 3> byChannel = {
        &tables.blue, &tables.green, &tables.red};
    for (std::size_t c = 0; c < 3; ++c) {
      channels[c] = _mm512_broadcast_i32x4(
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(byChannel[c]->data())));
    }
    alignas(64) static constexpr IndexSpread kSpread = indexSpread(Bits);
    firstHalf = _mm512_load_si512(kSpread.pairs[0].data());
    secondHalf = _mm512_load_si512(kSpread.pairs[1].data());
    halvesOfOne = _mm512_load_si512(kSpread.one.data());
    shifts = _mm512_load_si512(kSpread.shifts.data());
    indexBits = _mm512_set1_epi8((1 << Bits) - 1);
  }
  static constexpr std::size_t bytesOf(std::size_t pixels) { return (pixels * Bits + 7) / 8; }
  QUORVEL_VBMI __m512i spread(__m512i bytes) const {
    return _mm512_and_si512(_mm512_srlv_epi16(bytes, shifts), indexBits);
  }
  QUORVEL_VBMI Halves pairs(__m512i upper, __m512i lower) const {
    return {spread(_mm512_permutex2var_epi8(upper, firstHalf, lower)),
            spread(_mm512_permutex2var_epi8(upper, secondHalf, lower))};
  }
  QUORVEL_VBMI __m512i one(__m512i bytes) const {
    return spread(_mm512_permutexvar_epi8(halvesOfOne, bytes));
  }
  QUORVEL_VBMI __m512i lookUp(std::size_t c, __m512i index) const {
    return _mm512_shuffle_epi8(channels[c], index);
  }
};

QUORVEL_VBMI void addIndicesByPermutes(std::uint16_t* planes, std::size_t planeStride,
                                       const std::uint8_t* const* rows, std::size_t n,
                                       std::size_t count, bool overwrite,
                                       const ChannelTables& tables) {
  addIndexRowsToPlanes(planes, planeStride, rows, n, count, overwrite, ByteIndices(tables));
}

template <unsigned Bits>
QUORVEL_VBMI void addPackedIndicesByShuffles(std::uint16_t* planes, std::size_t planeStride,
                                             const std::uint8_t* const* rows, std::size_t n,
                                             std::size_t count, bool overwrite,
                                             const ChannelTables& tables) {
  addIndexRowsToPlanes(planes, planeStride, rows, n, count, overwrite, PackedIndices<Bits>(tables));
}

// 32 words at a time, of all n rows (at most kMostRowsInPlanes): each channel's bits shifted down
// to the low byte of its 16-bit lane, looked up as the indices are, and the rows' bytes added up in
// the lanes before the planes are loaded and stored once.
QUORVEL_VBMI void addWordsByPermutes(std::uint16_t* planes, std::size_t planeStride,
                                     const std::uint8_t* const* rows, std::size_t n,
                                     std::size_t count, bool overwrite,
                                     const std::array<WordChannel, 3>& channels,
                                     const ChannelTables& tables) {
  const std::array<ByteTableVectors, 3> lookups = {
      byteTableVectors(tables.blue), byteTableVectors(tables.green), byteTableVectors(tables.red)};
  __m512i masks[3];
  __m128i shifts[3];
  for (std::size_t c = 0; c < 3; ++c) {
    masks[c] = _mm512_set1_epi16(static_cast<std::int16_t>(channels[c].mask));
    shifts[c] = _mm_cvtsi32_si128(static_cast<int>(channels[c].shift));
  }
  const __m512i lowBytes = _mm512_set1_epi16(0xFF);
  for (std::size_t k = 0; k < count; k += 32) {
    const __mmask32 take = firstLanes(count - k);
    __m512i sums[3] = {_mm512_setzero_si512(), _mm512_setzero_si512(), _mm512_setzero_si512()};
    for (std::size_t r = 0; r < n; ++r) {
      const __m512i words = _mm512_maskz_loadu_epi16(take, rows[r] + 2 * k);
      for (std::size_t c = 0; c < 3; ++c) {
        const __m512i index = _mm512_srl_epi16(_mm512_and_si512(words, masks[c]), shifts[c]);
        const __m512i bytes = lookUp(lookups[c], index, _mm512_movepi8_mask(index));
        // The high bytes, whose index is 0, looked up entry 0.
        sums[c] = _mm512_add_epi16(sums[c], _mm512_and_si512(bytes, lowBytes));
      }
    }
    for (std::size_t c = 0; c < 3; ++c) {
      std::uint16_t* const at = planes + c * planeStride + k;
      const __m512i before =
          overwrite ? _mm512_setzero_si512() : _mm512_maskz_loadu_epi16(take, at);
      storeFirstLanes(at, _mm512_add_epi16(before, sums[c]), count - k);
    }
  }
}

// The `take` lanes of 16 columns of a plane from `at` on, each pair's sum in a 32-bit lane, in a
// half-width vector: where wide ones go in two halves, each of their operations costs twice as
// much. The multiply-add takes its words as signed, so sums that may pass 32,767 are taken 32,768
// down first, in all 16 lanes, those not taken too: a vector's sum is then kTakenDown short.
constexpr std::int32_t kTakenDown = 16 * 32768;

template <bool Signed>
QUORVEL_VBMI __m256i columnPairs(const std::uint16_t* at, __mmask16 take) {
  const __m256i words = _mm256_maskz_loadu_epi16(take, at);
  return _mm256_madd_epi16(
      Signed ? words
             : _mm256_xor_si256(words, _mm256_set1_epi16(static_cast<std::int16_t>(0x8000))),
      _mm256_set1_epi16(1));
}

// The sums of a box's `width` columns (at most 16) from `from` on in the three planes, as blue,
// green and red in a vector's first three lanes.
template <bool Signed>
QUORVEL_VBMI __m128i narrowBoxSums(const std::uint16_t* planes, std::size_t planeStride,
                                   std::uint64_t from, std::uint64_t width) {
  const __mmask16 take = static_cast<__mmask16>(firstLanes(width));
  __m256i pairs[3];
  for (std::size_t c = 0; c < 3; ++c) {
    pairs[c] = columnPairs<Signed>(planes + c * planeStride + from, take);
  }
  // Blue, green, red and red again in each half, then the halves added.
  const __m256i fours = _mm256_hadd_epi32(_mm256_hadd_epi32(pairs[0], pairs[1]),
                                          _mm256_hadd_epi32(pairs[2], pairs[2]));
  const __m128i three =
      _mm_add_epi32(_mm256_castsi256_si128(fours), _mm256_extracti128_si256(fours, 1));
  return Signed ? three : _mm_add_epi32(three, _mm_set1_epi32(kTakenDown));
}

// Whether each of the n boxes from bounds on is at most 16 columns wide.
inline bool narrowestBoxes(const std::uint64_t* bounds, std::size_t n) {
  for (std::size_t j = 0; j < n; ++j) {
    if (bounds[j + 1] - bounds[j] > 16) return false;
  }
  return true;
}

// The sums of eight boxes of at most 16 columns each, added to their boxSums: one box a vector of
// column pairs, as for narrowBoxSums, but the eight vectors of a channel reduced together, to
// one lane a box, and the three channels then spread to the sums' order by permutes. A box on its
// own spends most of its work in reductions and moves that do one lane's worth each.
template <bool Signed>
QUORVEL_VBMI void addEightNarrowBoxes(const std::uint16_t* planes, std::size_t planeStride,
                                      const std::uint64_t* bounds, std::uint64_t* boxSums) {
  __mmask16 take[8];
  for (std::size_t j = 0; j < 8; ++j) {
    take[j] = static_cast<__mmask16>(firstLanes(bounds[j + 1] - bounds[j]));
  }
  __m256i sums[3];
  for (std::size_t c = 0; c < 3; ++c) {
    __m256i pairs[8];
    for (std::size_t j = 0; j < 8; ++j) {
      pairs[j] = columnPairs<Signed>(planes + c * planeStride + bounds[j], take[j]);
    }
    // Each 128-bit half of these holds four lanes of boxes 0 to 3 (and 4 to 7), one a box, whose
    // halves are then added.
    const __m256i low = _mm256_hadd_epi32(_mm256_hadd_epi32(pairs[0], pairs[1]),
                                          _mm256_hadd_epi32(pairs[2], pairs[3]));
    const __m256i high = _mm256_hadd_epi32(_mm256_hadd_epi32(pairs[4], pairs[5]),
                                           _mm256_hadd_epi32(pairs[6], pairs[7]));
    sums[c] = _mm256_add_epi32(_mm256_permute2x128_si256(low, high, 0x20),
                               _mm256_permute2x128_si256(low, high, 0x31));
    if (!Signed) sums[c] = _mm256_add_epi32(sums[c], _mm256_set1_epi32(kTakenDown));
  }
  // Blue and green of the eight boxes in one vector, red in another: each third of the 24 sums
  // picks its lanes from both.
  const __m512i blueGreen = _mm512_inserti64x4(_mm512_castsi256_si512(sums[0]), sums[1], 1);
  const __m512i red = _mm512_castsi256_si512(sums[2]);
  alignas(64) static constexpr std::array<std::array<std::uint32_t, 16>, 3> kOrder = [] {
    std::array<std::array<std::uint32_t, 16>, 3> order{};
    for (std::uint32_t i = 0; i < 24; ++i) {
      const std::uint32_t box = i / 3;
      const std::uint32_t channel = i % 3;
      // Lanes 16 on of a two-vector permute are the second vector's.
      order[i / 8][i % 8] = channel == 2 ? 16 + box : 8 * channel + box;
    }
    return order;
  }();
  for (std::size_t third = 0; third < 3; ++third) {
    const __m512i lanes =
        _mm512_permutex2var_epi32(blueGreen, _mm512_load_si512(kOrder[third].data()), red);
    std::uint64_t* const at = boxSums + 8 * third;
    _mm512_storeu_si512(at, _mm512_add_epi64(_mm512_loadu_si512(at),
                                             _mm512_cvtepu32_epi64(_mm512_castsi512_si256(lanes))));
  }
}

// The same of a box of up to 65,536 columns, 32 at a time into 32-bit lanes, which hold them.
QUORVEL_VBMI __m128i wideBoxSums(const std::uint16_t* planes, std::size_t planeStride,
                                 std::uint64_t from, std::uint64_t width) {
  const __m512i lowHalves = _mm512_set1_epi32(0xFFFF);
  __m512i sums[3] = {_mm512_setzero_si512(), _mm512_setzero_si512(), _mm512_setzero_si512()};
  for (std::uint64_t k = 0; k < width; k += 32) {
    const __mmask32 take = firstLanes(width - k);
    for (std::size_t c = 0; c < 3; ++c) {
      const __m512i pairs = _mm512_maskz_loadu_epi16(take, planes + c * planeStride + from + k);
      sums[c] = _mm512_add_epi32(sums[c], _mm512_add_epi32(_mm512_and_si512(pairs, lowHalves),
                                                           _mm512_srli_epi32(pairs, 16)));
    }
  }
  __m128i quarters[3];
  for (std::size_t c = 0; c < 3; ++c) {
    const __m256i half =
        _mm256_add_epi32(_mm512_castsi512_si256(sums[c]), _mm512_extracti64x4_epi64(sums[c], 1));
    quarters[c] = _mm_add_epi32(_mm256_castsi256_si128(half), _mm256_extracti128_si256(half, 1));
  }
  // Blue, green, red and red again, each the sum of its four lanes.
  return _mm_hadd_epi32(_mm_hadd_epi32(quarters[0], quarters[1]),
                        _mm_hadd_epi32(quarters[2], quarters[2]));
}

// Each box's sums of the three planes (wider boxes than 65,536 columns are added one by one);
// Signed where every sum is below 32,768.
template <bool Signed>
QUORVEL_VBMI void addPlanesToBoxesInVectors(const std::uint16_t* planes, std::size_t planeStride,
                                            const std::uint64_t* bounds, std::uint64_t boxes,
                                            std::uint64_t* boxSums) {
  for (std::uint64_t x = 0; x < boxes; ++x) {
    if (x + 8 <= boxes && narrowestBoxes(bounds + x, 8)) {
      addEightNarrowBoxes<Signed>(planes, planeStride, bounds + x, boxSums + 3 * x);
      x += 7;
      continue;
    }
    const std::uint64_t from = bounds[x];
    const std::uint64_t width = bounds[x + 1] - from;
    if (width > 65536) {
      addPlanesToBoxesOneByOne(planes, planeStride, bounds + x, 1, boxSums + 3 * x);
      continue;
    }
    const __m128i three = width <= 16 ? narrowBoxSums<Signed>(planes, planeStride, from, width)
                                      : wideBoxSums(planes, planeStride, from, width);
    // Added one by one: a masked vector store over the next box's sums would hold up its load.
    std::uint64_t* const at = boxSums + 3 * x;
    at[0] += static_cast<std::uint32_t>(_mm_cvtsi128_si32(three));
    at[1] += static_cast<std::uint32_t>(_mm_extract_epi32(three, 1));
    at[2] += static_cast<std::uint32_t>(_mm_extract_epi32(three, 2));
  }
}

// Eight boxes' means at a time in doubles: a quotient of integers below 2^53 rounded to the
// nearest double never reaches the next integer, so that truncated it is the integer quotient.
// The boxes' counts are spread over their three channels by one permute each of the three
// vectors of sums; the integers become doubles by their bits set below 2^52's.
QUORVEL_VBMI inline __m512d toDouble(__m512i belowTwoTo52) {
  const __m512i twoTo52 = _mm512_set1_epi64(0x4330000000000000);
  return _mm512_sub_pd(_mm512_castsi512_pd(_mm512_or_si512(belowTwoTo52, twoTo52)),
                       _mm512_castsi512_pd(twoTo52));
}

QUORVEL_VBMI void boxMeansByDoubles(const std::uint64_t* sums, const std::uint64_t* bounds,
                                    std::uint64_t boxes, std::uint64_t rows, std::uint8_t* row) {
  const __m512i spread[3] = {_mm512_setr_epi64(0, 0, 0, 1, 1, 1, 2, 2),
                             _mm512_setr_epi64(2, 3, 3, 3, 4, 4, 4, 5),
                             _mm512_setr_epi64(5, 5, 6, 6, 6, 7, 7, 7)};
  const __m512i rowCount = _mm512_set1_epi64(static_cast<std::int64_t>(rows));
  const __m512i one = _mm512_set1_epi64(1);
  for (std::uint64_t x = 0; x < boxes; x += 8) {
    const std::uint64_t here = std::min<std::uint64_t>(boxes - x, 8);
    const auto take = static_cast<__mmask8>((1u << here) - 1);
    const __m512i widths = _mm512_sub_epi64(_mm512_maskz_loadu_epi64(take, bounds + x + 1),
                                            _mm512_maskz_loadu_epi64(take, bounds + x));
    // The lanes past the last box divide by 1, and are not stored.
    const __m512i counts = _mm512_mask_mul_epu32(one, take, widths, rowCount);
    const __m512i halves = _mm512_srli_epi64(counts, 1);
    for (std::uint64_t part = 0; part < 3 && 8 * part < 3 * here; ++part) {
      const auto in =
          static_cast<__mmask8>((1u << std::min<std::uint64_t>(3 * here - 8 * part, 8)) - 1);
      const __m512i n = _mm512_add_epi64(_mm512_maskz_loadu_epi64(in, sums + 3 * x + 8 * part),
                                         _mm512_permutexvar_epi64(spread[part], halves));
      const __m512d quotients =
          _mm512_div_pd(toDouble(n), toDouble(_mm512_permutexvar_epi64(spread[part], counts)));
      _mm256_mask_cvtepi32_storeu_epi8(row + 3 * x + 8 * part, in, _mm512_cvttpd_epi32(quotients));
    }
  }
}

#pragma GCC diagnostic pop

#endif

}  // namespace

bool indicesAddUpInVectors() {
  return bytePermutesInVectors();
}

#if defined(QUORVEL_VBMI_KERNELS)

namespace {

// A short run (RLE's spelled ones) costs less one by one than the tables' loads.
constexpr std::size_t kShortestPermutedRun = 32;

// The n rows through `add` by parts the 16-bit sums hold; only the first may overwrite.
template <class Add, class... Tables>
void addInPartsOfRows(Add add, std::uint16_t* planes, std::size_t planeStride,
                      const std::uint8_t* const* rows, std::size_t n, std::size_t count,
                      bool overwrite, const Tables&... tables) {
  for (std::size_t r = 0; r < n; r += kMostRowsInPlanes) {
    add(planes, planeStride, rows + r, std::min(n - r, kMostRowsInPlanes), count,
        overwrite && r == 0, tables...);
  }
}

}  // namespace

#endif

void addIndicesToPlanes(std::uint16_t* planes, std::size_t planeStride,
                        const std::uint8_t* const* rows, std::size_t n, std::size_t count,
                        const ChannelTables& tables, bool overwrite) {
#if defined(QUORVEL_VBMI_KERNELS)
  if (indicesAddUpInVectors() && (n > 1 || count >= kShortestPermutedRun)) {
    addInPartsOfRows(addIndicesByPermutes, planes, planeStride, rows, n, count, overwrite, tables);
    return;
  }
#endif
  if (overwrite) clearPlanes(planes, planeStride, count);
  addIndicesOneByOne(planes, planeStride, rows, n, count, tables);
}

void addPackedIndicesToPlanes(std::uint16_t* planes, std::size_t planeStride,
                              const std::uint8_t* const* rows, std::size_t n, unsigned bits,
                              std::size_t count, const ChannelTables& tables, bool overwrite) {
#if defined(QUORVEL_VBMI_KERNELS)
  if (indicesAddUpInVectors() && (n > 1 || count >= kShortestPermutedRun)) {
    if (bits == 2) {
      addInPartsOfRows(addPackedIndicesByShuffles<2>, planes, planeStride, rows, n, count,
                       overwrite, tables);
    } else {
      addInPartsOfRows(addPackedIndicesByShuffles<4>, planes, planeStride, rows, n, count,
                       overwrite, tables);
    }
    return;
  }
#endif
  if (overwrite) clearPlanes(planes, planeStride, count);
  addPackedIndicesOneByOne(planes, planeStride, rows, n, bits, count, tables);
}

void addWordsToPlanes(std::uint16_t* planes, std::size_t planeStride,
                      const std::uint8_t* const* rows, std::size_t n, std::size_t count,
                      const std::array<WordChannel, 3>& channels, const ChannelTables& tables,
                      bool overwrite) {
#if defined(QUORVEL_VBMI_KERNELS)
  if (bytePermutesInVectors()) {
    addInPartsOfRows(addWordsByPermutes, planes, planeStride, rows, n, count, overwrite, channels,
                     tables);
    return;
  }
#endif
  if (overwrite) clearPlanes(planes, planeStride, count);
  addWordsOneByOne(planes, planeStride, rows, n, count, channels, tables);
}

QUORVEL_VECTOR_CLONES QUORVEL_PLAIN_LOOP void addRepeatToPlanes(
    std::uint16_t* planes, std::size_t planeStride, const std::array<std::uint8_t, 3>& colour,
    std::size_t count) {
  for (std::size_t c = 0; c < 3; ++c) {
    std::uint16_t* const plane = planes + c * planeStride;
    const std::uint16_t value = colour[c];
    for (std::size_t k = 0; k < count; ++k) plane[k] = static_cast<std::uint16_t>(plane[k] + value);
  }
}

void addPlanesToBoxes(const std::uint16_t* planes, std::size_t planeStride,
                      const std::uint64_t* bounds, std::uint64_t boxes, std::uint64_t* boxSums,
                      std::uint64_t rows) {
#if defined(QUORVEL_VBMI_KERNELS)
  if (indicesAddUpInVectors()) {
    if (rows * 0xFF < 0x8000) {
      addPlanesToBoxesInVectors<true>(planes, planeStride, bounds, boxes, boxSums);
    } else {
      addPlanesToBoxesInVectors<false>(planes, planeStride, bounds, boxes, boxSums);
    }
    return;
  }
#else
  static_cast<void>(rows);
#endif
  addPlanesToBoxesOneByOne(planes, planeStride, bounds, boxes, boxSums);
}

// (Builds without the vector code, clang's among them, never write the row.)
// NOLINTBEGIN(readability-non-const-parameter)
bool boxMeansInVectors(const std::uint64_t* sums, const std::uint64_t* bounds, std::uint64_t boxes,
                       std::uint64_t rows, std::uint64_t widest, std::uint8_t* row) {
  // NOLINTEND(readability-non-const-parameter)
#if defined(QUORVEL_VBMI_KERNELS)
  // The counts are multiplied in 32 bits, and the sums with half a count stay below 2^52.
  constexpr std::uint64_t kMostPixels = std::uint64_t{1} << 44;
  if (bytePermutesInVectors() && rows > 0 && rows <= UINT32_MAX && widest <= UINT32_MAX &&
      widest <= (kMostPixels - 1) / rows) {
    boxMeansByDoubles(sums, bounds, boxes, rows, row);
    return true;
  }
#else
  static_cast<void>(sums);
  static_cast<void>(bounds);
  static_cast<void>(boxes);
  static_cast<void>(rows);
  static_cast<void>(widest);
  static_cast<void>(row);
#endif
  return false;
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

template <unsigned Bits>
QUORVEL_VECTOR_CLONES QUORVEL_PLAIN_LOOP void unpackIndices(const std::uint8_t* __restrict packed,
                                                            std::size_t count,
                                                            std::uint8_t* __restrict out) {
  constexpr unsigned kPerByte = 8 / Bits;
  constexpr unsigned kMask = (1u << Bits) - 1;
  const std::size_t whole = count / kPerByte;
  for (std::size_t k = 0; k < whole; ++k) {
#pragma GCC unroll 8
    for (unsigned i = 0; i < kPerByte; ++i) {
      out[kPerByte * k + i] =
          static_cast<std::uint8_t>((packed[k] >> (8 - Bits * (i + 1))) & kMask);
    }
  }
  for (std::size_t i = 0; i < count % kPerByte; ++i) {
    out[kPerByte * whole + i] =
        static_cast<std::uint8_t>((packed[whole] >> (8 - Bits * (i + 1))) & kMask);
  }
}

}  // namespace

void unpackIndices(const std::uint8_t* packed, unsigned bits, std::size_t count,
                   std::uint8_t* out) {
  if (bits == 1) {
    unpackIndices<1>(packed, count, out);
  } else if (bits == 2) {
    unpackIndices<2>(packed, count, out);
  } else {
    unpackIndices<4>(packed, count, out);
  }
}

namespace {

// Rows' bits into the planes, one pass over the rows for all planes, which the compiler turns
// into vector code. Each column's bits of the Rows rows are first added up to a number of up to
// three bits, by full adders across the rows; then a ripple-carry add of that number goes into the
// planes, lowest plane first. Rows being a constant, so are the number's bits past its width, and
// for one row the add is the plain carry-save add of the row's bits.
template <unsigned Planes, unsigned Rows>
QUORVEL_VECTOR_CLONES QUORVEL_PLAIN_LOOP void addRowsToPlanes(std::uint8_t* __restrict planes,
                                                              std::size_t stride,
                                                              const std::uint8_t* const* rows,
                                                              std::size_t count) {
  static_assert(Rows >= 1 && Rows <= 4);
  const std::uint8_t* __restrict const a = rows[0];
  const std::uint8_t* __restrict const b = Rows > 1 ? rows[1] : nullptr;
  const std::uint8_t* __restrict const c = Rows > 2 ? rows[2] : nullptr;
  const std::uint8_t* __restrict const d = Rows > 3 ? rows[3] : nullptr;
  for (std::size_t k = 0; k < count; ++k) {
    const unsigned ak = a[k];
    std::array<unsigned, 3> number{ak, 0u, 0u};
    if constexpr (Rows == 2) {
      const unsigned bk = b[k];
      number = {ak ^ bk, ak & bk, 0u};
    } else if constexpr (Rows == 3) {
      const unsigned bk = b[k];
      const unsigned ck = c[k];
      const unsigned ab = ak ^ bk;
      number = {ab ^ ck, (ak & bk) | (ab & ck), 0u};
    } else if constexpr (Rows == 4) {
      const unsigned bk = b[k];
      const unsigned ck = c[k];
      const unsigned dk = d[k];
      const unsigned ab = ak ^ bk;
      const unsigned cd = ck ^ dk;
      const unsigned twos = ak & bk;
      const unsigned otherTwos = ck & dk;
      const unsigned carried = ab & cd;
      // A carry from the ones' sum excludes both pairs' own twos, so only two pairs make four.
      number = {ab ^ cd, twos ^ otherTwos ^ carried, twos & otherTwos};
    }
    unsigned carry = 0;
#pragma GCC unroll 16
    for (unsigned p = 0; p < Planes; ++p) {
      const unsigned was = planes[p * stride + k];
      const unsigned bit = p < number.size() ? number[p] : 0u;
      const unsigned half = was ^ bit;
      planes[p * stride + k] = static_cast<std::uint8_t>(half ^ carry);
      carry = (was & bit) | (half & carry);
    }
  }
}

template <unsigned Rows, std::size_t... Plane>
constexpr auto addRowsToPlanesByCount(std::index_sequence<Plane...> /*planes*/) {
  using Add = void (*)(std::uint8_t*, std::size_t, const std::uint8_t* const*, std::size_t);
  return std::array<Add, sizeof...(Plane)>{addRowsToPlanes<Plane + 1, Rows>...};
}

// The adds for each number of rows (1 to 4) and of planes (1 to kMostPlanes).
constexpr std::array kAddRowsToPlanes = {
    addRowsToPlanesByCount<1>(std::make_index_sequence<kMostPlanes>()),
    addRowsToPlanesByCount<2>(std::make_index_sequence<kMostPlanes>()),
    addRowsToPlanesByCount<3>(std::make_index_sequence<kMostPlanes>()),
    addRowsToPlanesByCount<4>(std::make_index_sequence<kMostPlanes>())};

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
  kAddRowsToPlanes[0][std::clamp(planeCount, 1u, kMostPlanes) - 1](planes + at, stride, &bytes,
                                                                   count);
}

void addRowsToPlanes(std::uint8_t* planes, unsigned planeCount, std::size_t stride,
                     const std::uint8_t* const* rows, std::size_t n, std::size_t count) {
  const auto& add = kAddRowsToPlanes[std::clamp<std::size_t>(n, 1, kAddRowsToPlanes.size()) - 1];
  add[std::clamp(planeCount, 1u, kMostPlanes) - 1](planes, stride, rows, count);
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
