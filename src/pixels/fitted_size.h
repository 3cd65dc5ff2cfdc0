// How many numbers a fitted page has.
#pragma once

#include <algorithm>
#include <cstdint>

namespace quorvel {

// The fitted size of a picture of `width` x `height` pixels for at most `columns` numbers a line:
// C = min(columns, width); R rows keep the picture's shape, a cell of two digits being about
// square and one digit half as wide as a line is tall. Rounded half up, at least 1.
struct FittedSize {
  std::uint64_t columns = 0;
  std::uint64_t rows = 0;
};

inline FittedSize fittedSize(std::uint64_t width, std::uint64_t height, std::uint64_t columns,
                             bool widened) {
  FittedSize size;
  size.columns = std::min(columns, width);
  const std::uint64_t twice = 2 * height * size.columns;
  size.rows = widened ? (twice + width) / (2 * width) : (twice / 2 + width) / (2 * width);
  size.rows = std::max<std::uint64_t>(size.rows, 1);
  return size;
}

}  // namespace quorvel
