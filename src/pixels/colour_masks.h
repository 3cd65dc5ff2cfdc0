// Pixels stored as 16- or 32-bit words: where each colour channel lies in the word.
#pragma once

#include <array>
#include <bit>
#include <cstdint>

namespace quorvel {

// How a channel of at most 8 bits of a bit-field word becomes 8 bits, rounded half up, with a
// multiplication in place of the division by the channel's largest value:
// ((((word & mask) >> shift) * 255 + half) * multiplier) >> divisorShift, checked for every value
// the channel can have when it is made (ColourMasks::widening below), and in 32 bits.
struct WordChannel {
  std::uint32_t mask = 0;
  unsigned shift = 0;
  std::uint32_t half = 0;
  std::uint32_t multiplier = 0;
  unsigned divisorShift = 0;
};

// The red, green and blue masks of 16-bit pictures that give none: five bits each (X1R5G5B5).
inline constexpr std::array<std::uint32_t, 3> kMasks555 = {0x7C00, 0x03E0, 0x001F};
// What a 32-bit picture without bit fields holds: X8R8G8B8, which bit fields may spell out.
inline constexpr std::array<std::uint32_t, 3> kMasks888 = {0xFF0000, 0x00FF00, 0x0000FF};

// True when each mask is one run of bits inside a pixel of `bits` bits and no two of them share a
// bit. A zero mask is allowed: that channel is 0.
inline bool masksDrawable(const std::array<std::uint32_t, 4>& masks, unsigned bits) {
  const std::uint64_t inside = (std::uint64_t{1} << bits) - 1;
  std::uint32_t seen = 0;
  for (const std::uint32_t mask : masks) {
    if (mask > inside || (mask & seen) != 0) return false;
    // One run of bits: shifted down to bit 0, the mask plus one is a power of two.
    if (mask != 0 && !std::has_single_bit((std::uint64_t{mask} >> std::countr_zero(mask)) + 1)) {
      return false;
    }
    seen |= mask;
  }
  return true;
}

// One channel: its bits shifted down and widened to 8 bits, rounded half up.
class ChannelMask {
 public:
  ChannelMask() = default;
  explicit ChannelMask(std::uint32_t mask)
      : mask_(mask),
        shift_(mask != 0 ? static_cast<unsigned>(std::countr_zero(mask)) : 0),
        max_(mask >> shift_) {
    for (std::uint32_t v = 0; v < small_.size() && v <= max_; ++v) small_[v] = widen(v);
  }

  std::uint32_t operator()(std::uint32_t word) const {
    const std::uint32_t v = (word & mask_) >> shift_;
    return max_ < small_.size() ? small_[v] : widen(v);
  }
  // How spellWords() widens the channel, where it has at most 8 bits and a multiplier gives
  // every one of its values exactly; false otherwise.
  bool widening(WordChannel& channel) const {
    if (max_ >= small_.size()) return false;
    if (max_ == 0) {
      channel = WordChannel{};
      return true;
    }
    for (unsigned divisorShift = 0; divisorShift < 32; ++divisorShift) {
      const std::uint64_t multiplier =
          ((std::uint64_t{1} << divisorShift) + max_ - 1) / max_;  // rounded up
      bool exact = multiplier <= UINT32_MAX;
      for (std::uint32_t v = 0; exact && v <= max_; ++v) {
        const std::uint64_t n = std::uint64_t{v} * 255 + max_ / 2;
        exact = n * multiplier <= UINT32_MAX && (n * multiplier) >> divisorShift == n / max_;
      }
      if (exact) {
        channel = {mask_, shift_, max_ / 2, static_cast<std::uint32_t>(multiplier), divisorShift};
        return true;
      }
    }
    return false;
  }

 private:
  std::uint8_t widen(std::uint32_t v) const {
    if (max_ == 0) return 0;
    return static_cast<std::uint8_t>((std::uint64_t{v} * 255 + max_ / 2) / max_);
  }

  std::uint32_t mask_ = 0;
  unsigned shift_ = 0;
  std::uint32_t max_ = 0;
  // Channels of up to 8 bits, as nearly all are, are one lookup.
  std::array<std::uint8_t, 256> small_{};
};

// The colour, 0xRRGGBB, that a stored word shows.
class ColourMasks {
 public:
  explicit ColourMasks(const std::array<std::uint32_t, 3>& masks)
      : red_(masks[0]), green_(masks[1]), blue_(masks[2]) {}
  std::uint32_t operator()(std::uint32_t word) const {
    return red_(word) << 16 | green_(word) << 8 | blue_(word);
  }

  // How spellWords() makes the colours, blue first; false when a channel is too wide for it.
  bool widening(std::array<WordChannel, 3>& channels) const {
    return blue_.widening(channels[0]) && green_.widening(channels[1]) &&
           red_.widening(channels[2]);
  }

 private:
  ChannelMask red_;
  ChannelMask green_;
  ChannelMask blue_;
};

}  // namespace quorvel
