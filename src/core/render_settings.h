// The two settings the command line or the questions decide and the page writer reads.
#pragma once

#include <cstdint>

namespace quorvel {

inline constexpr std::uint32_t kBlackBackground = 0x000000;
inline constexpr std::uint32_t kWhiteBackground = 0xFFFFFF;
inline constexpr std::int32_t kWideningOffset = 10;

struct RenderSettings {
  std::uint32_t backgroundColor = 0;
  std::int32_t digitOffset = 0;  // added to every pixel's digit; kWideningOffset makes two digits
};

}  // namespace quorvel
