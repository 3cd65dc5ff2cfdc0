/*
 * Adds the bytes of one to four rows into running 16-bit column totals, in plain loops a compiler
 * can vectorise. The several-row entry chooses a loop by row count once per call, not per column.
 * Totals carry over between calls; nothing here clears them.
 */
#include "page/column_sums.h"

namespace quorvel {

// On x86-64 Linux the loops are also built for AVX2 and the better of the two is chosen when the
// program starts (an ifunc): twice the bytes per instruction where the processor has it.
#if defined(__x86_64__) && defined(__linux__) && defined(__GNUC__) && !defined(__clang__)
#define QUORVEL_VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define QUORVEL_VECTOR_CLONES
#endif

QUORVEL_VECTOR_CLONES
void addToColumnSums(std::uint16_t* sums, const std::uint8_t* bytes, std::size_t count) {
  for (std::size_t k = 0; k < count; ++k) {
    // Wraps past 65535: from zero, a sum holds 257 rows of 255 (257 * 255 = 65535).
    sums[k] = static_cast<std::uint16_t>(sums[k] + bytes[k]);
  }
}

namespace {

// __restrict promises that sums overlaps no row; byte pointers may otherwise alias it, so each
// store might change bytes still to be read.
QUORVEL_VECTOR_CLONES
void addTwoRows(std::uint16_t* __restrict sums, const std::uint8_t* __restrict a,
                const std::uint8_t* __restrict b, std::size_t count) {
  for (std::size_t k = 0; k < count; ++k) {
    sums[k] = static_cast<std::uint16_t>(sums[k] + a[k] + b[k]);
  }
}

QUORVEL_VECTOR_CLONES
void addThreeRows(std::uint16_t* __restrict sums, const std::uint8_t* __restrict a,
                  const std::uint8_t* __restrict b, const std::uint8_t* __restrict c,
                  std::size_t count) {
  for (std::size_t k = 0; k < count; ++k) {
    sums[k] = static_cast<std::uint16_t>(sums[k] + a[k] + b[k] + c[k]);
  }
}

QUORVEL_VECTOR_CLONES
void addFourRows(std::uint16_t* __restrict sums, const std::uint8_t* __restrict a,
                 const std::uint8_t* __restrict b, const std::uint8_t* __restrict c,
                 const std::uint8_t* __restrict d, std::size_t count) {
  for (std::size_t k = 0; k < count; ++k) {
    // One call can raise a sum by 4 * 255 = 1020.
    sums[k] = static_cast<std::uint16_t>(sums[k] + a[k] + b[k] + c[k] + d[k]);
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
    // Takes every n but 3 and 4, and reads rows[1] regardless, so a single row belongs in
    // addToColumnSums.
    default:
      addTwoRows(sums, rows[0], rows[1], count);
      break;
  }
}

}  // namespace quorvel
