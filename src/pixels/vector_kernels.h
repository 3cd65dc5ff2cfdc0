// The pieces the vector kernels of both rooms share (pixels/fit_kernels.cpp and
// page/page_kernels.cpp): masked loads and stores of a row's last, partial vector, table lookups
// by byte permutes, and interleaving permutes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "pixels/processor.h"

namespace quorvel {

#if defined(QUORVEL_VBMI_KERNELS)

// The first `n` of a vector's 64 byte lanes, and of its 32 16-bit ones: a masked load or store
// of a row's last, partial vector.
QUORVEL_VBMI inline __mmask64 firstBytes(std::size_t n) {
  return n >= 64 ? ~__mmask64{0} : (__mmask64{1} << n) - 1;
}
QUORVEL_VBMI inline __mmask32 firstLanes(std::size_t n) {
  return n >= 32 ? ~__mmask32{0} : static_cast<__mmask32>((std::uint32_t{1} << n) - 1);
}

// Stores of a vector's first `n` bytes (of 64 or 32) or 16-bit lanes (of 32): plain stores where
// the vector is whole, as masked stores take several times as long as plain ones on some
// processors (a 24-bit run's digits and copy: 3.8 ms against 6.7 ms for a 6000 x 4000 photo).
QUORVEL_VBMI inline void storeFirstBytes(void* at, __m512i bytes, std::size_t n) {
  if (n >= 64) {
    _mm512_storeu_si512(at, bytes);
  } else {
    _mm512_mask_storeu_epi8(at, firstBytes(n), bytes);
  }
}
QUORVEL_VBMI inline void storeFirstBytes(void* at, __m256i bytes, std::size_t n) {
  if (n >= 32) {
    _mm256_storeu_si256(static_cast<__m256i*>(at), bytes);
  } else {
    _mm256_mask_storeu_epi8(at, firstLanes(n), bytes);
  }
}
QUORVEL_VBMI inline void storeFirstLanes(std::uint16_t* at, __m512i lanes, std::size_t n) {
  if (n >= 32) {
    _mm512_storeu_si512(at, lanes);
  } else {
    _mm512_mask_storeu_epi16(at, firstLanes(n), lanes);
  }
}

// A table of 256 bytes in four vectors, looked up 64 indices at a time: two-table permutes take
// 128 entries, and the index's top bit picks the half.
struct ByteTableVectors {
  __m512i quarters[4];
};

QUORVEL_VBMI inline ByteTableVectors byteTableVectors(const std::array<std::uint8_t, 256>& bytes) {
  ByteTableVectors t{};
  for (int q = 0; q < 4; ++q) t.quarters[q] = _mm512_loadu_si512(bytes.data() + 64 * q);
  return t;
}

// `high` is the indices' top bits (_mm512_movepi8_mask(index)). Each half's permute looks up only
// its own lanes and keeps the rest: the first leaves the high half's indices for the second, which
// keeps the low half's bytes, so no blend is needed.
QUORVEL_VBMI inline __m512i lookUp(const ByteTableVectors& t, __m512i index, __mmask64 high) {
  const __m512i low = _mm512_mask2_permutex2var_epi8(t.quarters[0], index,
                                                     static_cast<__mmask64>(~high), t.quarters[1]);
  return _mm512_mask2_permutex2var_epi8(t.quarters[2], low, high, t.quarters[3]);
}

#endif

// The byte permute that interleaves lanes 0 to 31 with the 32 from lane `second` on: 0, second,
// 1, second + 1, and so on.
constexpr std::array<std::uint8_t, 64> interleavingIndices(unsigned second) {
  std::array<std::uint8_t, 64> indices{};
  for (std::size_t i = 0; i < 32; ++i) {
    indices[2 * i] = static_cast<std::uint8_t>(i);
    indices[2 * i + 1] = static_cast<std::uint8_t>(second + i);
  }
  return indices;
}

// The two two-vector permutes (the second vector's lanes 64 on) that interleave two vectors'
// bytes: their first 32 bytes, and their last 32.
constexpr std::array<std::array<std::uint8_t, 64>, 2> interleavingHalves() {
  std::array<std::array<std::uint8_t, 64>, 2> halves{interleavingIndices(64),
                                                     interleavingIndices(64)};
  for (std::uint8_t& lane : halves[1]) lane = static_cast<std::uint8_t>(lane + 32);
  return halves;
}

}  // namespace quorvel
