// The fitting's inner loop: one row's bytes added to the column sums.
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

}  // namespace quorvel
