// The colour transform's inner loop: a matrix-shaper profile's colours as per-channel shares of
// linear light, summed and encoded as sRGB (see colour_profile.cpp), two pixels to a vector.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace quorvel {

// Linear light in the shares: 1.0 is 2^13, so that a share of up to 2.0 (a wide gamut's primary
// in sRGB's) and the sum of two fit 16 bits.
inline constexpr int kShareBits = 13;
inline constexpr std::int32_t kShareOne = std::int32_t{1} << kShareBits;

// Each stored channel value's share of linear sRGB blue, green and red.
struct alignas(8) Share {
  std::int16_t blue = 0;
  std::int16_t green = 0;
  std::int16_t red = 0;
  std::int16_t unused = 0;
};

struct ShareTables {
  std::array<Share, 256> red{};  // the black's offset is in red's
  std::array<Share, 256> green{};
  std::array<Share, 256> blue{};
  std::array<std::uint8_t, kShareOne + 1> encode{};  // linear light, clipped, to 8-bit sRGB
};

// `count` pixels of blue, green, red, each `step` (3 or more) bytes after the one before, made
// sRGB in place.
void sumShares(const ShareTables& tables, std::uint8_t* pixels, std::size_t count,
               std::size_t step);

}  // namespace quorvel
