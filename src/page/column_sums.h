// The fitting's inner loop: one row's bytes added to the column sums.
#pragma once

#include <cstddef>
#include <cstdint>

namespace quorvel {

// sums[k] += bytes[k] for k < count, each sum in 16 bits.
void addToColumnSums(std::uint16_t* sums, const std::uint8_t* bytes, std::size_t count);

}  // namespace quorvel
