// The settings the command line or the questions decide, which the reader and the page writer
// read.
#pragma once

#include <cstdint>

namespace quorvel {

inline constexpr std::uint32_t kBlackBackground = 0x000000;
inline constexpr std::uint32_t kWhiteBackground = 0xFFFFFF;
inline constexpr std::int32_t kWideningOffset = 10;

struct RenderSettings {
  std::uint32_t backgroundColor = 0;
  std::int32_t digitOffset = 0;  // added to every pixel's digit; kWideningOffset makes two digits
  // The option command line: RLE and bit-field pictures are read, and a file that does not start
  // with "BM" is refused as no BMP picture. The classic command line refuses what it always has.
  bool everyEncoding = false;
};

}  // namespace quorvel
