// The ten numbers a page writes, one for each last digit: the digit plus the widening offset.
#pragma once

#include <algorithm>
#include <array>
#include <charconv>
#include <cstddef>
#include <cstdint>

namespace quorvel {

struct NumberTexts {
  // Room for the number of any offset, copied whole: a fixed-size copy, then the page moves on by
  // the number's own length.
  static constexpr std::size_t kSlot = 16;

  explicit NumberTexts(std::int32_t digitOffset) {
    for (int digit = 0; digit < 10; ++digit) {
      char* const first = text[digit].data();
      const auto result = std::to_chars(first, first + kSlot, std::int64_t{digit} + digitOffset);
      length[digit] = static_cast<std::size_t>(result.ptr - first);
    }
    longest = *std::max_element(length.begin(), length.end());
    // 0-9 and 10-19, the two settings the program has, are numbers of one length each.
    if (std::all_of(length.begin(), length.end(), [&](std::size_t n) { return n == length[0]; })) {
      oneLength = length[0];
    }
  }

  std::array<std::array<char, kSlot>, 10> text{};
  std::array<std::size_t, 10> length{};
  std::size_t longest = 0;
  std::size_t oneLength = 0;  // the length of all ten, or 0 when they differ
};

}  // namespace quorvel
