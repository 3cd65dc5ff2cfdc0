// The fitting's inner loops, the only code that is written for the processor's vectors: a row's
// bytes added to the column sums, and the column sums added into the boxes. Built with
// QUORVEL_SCALAR_KERNELS, every one is the plain loop alone, which is what a processor without
// the vector paths runs.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quorvel {

// sums[k] += bytes[k] for k < count, each sum in 16 bits.
void addToColumnSums(std::uint16_t* sums, const std::uint8_t* bytes, std::size_t count);
// Several rows at once: sums[k] += rows[0][k] + ... + rows[n - 1][k], n being 2, 3 or 4. The sums
// are loaded and stored once for all of them, which is what the single-row loop spends most of its
// time on.
void addRowsToColumnSums(std::uint16_t* sums, const std::uint8_t* const* rows, std::size_t n,
                         std::size_t count);

// The column sums of pixels of `stride` (3 or 4) sums each, added into `boxes` boxes: box x takes
// the columns bounds[x] to bounds[x + 1] - 1, and boxSums[3 x + k] += channel k's sums (the
// first three of each pixel's). `columns` holds one sum more than the pixels have, which may be
// loaded.
void addColumnsToBoxes(const std::uint16_t* columns, unsigned stride, const std::uint64_t* bounds,
                       std::uint64_t boxes, std::uint64_t* boxSums);

// How many of the bits from `from` to `to` - 1 are set, bit 0 being the high bit of bytes[0]: a
// 1-bit box's share of index 1.
std::uint64_t countSetBits(const std::uint8_t* bytes, std::size_t from, std::size_t to);

}  // namespace quorvel
