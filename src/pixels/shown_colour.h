// The rules that turn a decoded sample into the number and the colour a page shows.
#pragma once

#include <cstdint>

namespace quorvel {

// A 16-bit sample as 8 bits, rounded to nearest.
inline std::uint32_t reduce16(std::uint32_t v) {
  return (v * 255 + 32767) / 65535;
}

// A sample of `bits` (1 to 16) scaled to 8 bits, rounded half up: widened below 8 bits.
inline std::uint32_t widenSample(std::uint32_t v, unsigned bits) {
  const std::uint32_t max = (1u << bits) - 1;
  return (v * 255 + max / 2) / max;
}

// A sample of `bits` (1 to 16) as 8 bits, its scale's share rounded: (v × 255 + max div 2) div
// max, which is the widening below 8 bits and the 16-bit reduction at 16.
inline std::uint32_t eightBitSample(std::uint32_t v, unsigned bits) {
  if (bits == 8) return v;
  if (bits == 16) return reduce16(v);
  return widenSample(v, bits);
}

inline std::uint32_t rgb(std::uint32_t red, std::uint32_t green, std::uint32_t blue) {
  return red << 16 | green << 8 | blue;
}
inline std::uint32_t grey(std::uint32_t level) {
  return rgb(level, level, level);
}

// 0xRRGGBB `colour` over `background` by `alpha` (0 to 255), each channel rounded to nearest:
// (c a + b (255 - a) + 127) / 255.
inline std::uint32_t composite(std::uint32_t colour, std::uint32_t alpha,
                               std::uint32_t background) {
  if (alpha == 255) return colour & 0xFFFFFF;
  std::uint32_t shown = 0;
  for (unsigned shift = 0; shift < 24; shift += 8) {
    const std::uint32_t c = (colour >> shift) & 0xFF;
    const std::uint32_t b = (background >> shift) & 0xFF;
    shown |= ((c * alpha + b * (255 - alpha) + 127) / 255) << shift;
  }
  return shown;
}

// 0xRRGGBB `colour` already scaled by its `alpha` (associated alpha) over `background`, each
// channel rounded to nearest and at most 255: (c 255 + b (255 - a) + 127) / 255.
inline std::uint32_t overPremultiplied(std::uint32_t colour, std::uint32_t alpha,
                                       std::uint32_t background) {
  std::uint32_t shown = 0;
  for (unsigned shift = 0; shift < 24; shift += 8) {
    const std::uint32_t c = (colour >> shift) & 0xFF;
    const std::uint32_t b = (background >> shift) & 0xFF;
    const std::uint32_t v = (c * 255 + b * (255 - alpha) + 127) / 255;
    shown |= (v > 255 ? 255 : v) << shift;
  }
  return shown;
}

}  // namespace quorvel
