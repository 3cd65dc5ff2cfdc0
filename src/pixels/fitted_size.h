// How many numbers a fitted page has.
#pragma once

#include <algorithm>
#include <cstdint>

namespace quorvel {

// The fitted size of a picture of `width` x `height` pixels for at most `columns` numbers a line:
// C = min(columns, width); R rows keep the picture's shape, a digit's cell being `cellWidth` wide
// to `cellHeight` tall (a monospace font's 1:2 unless a terminal says: a cell of two digits is
// then about square). Rounded half up, at least 1.
struct FittedSize {
  std::uint64_t columns = 0;
  std::uint64_t rows = 0;
};

inline FittedSize fittedSize(std::uint64_t width, std::uint64_t height, std::uint64_t columns,
                             bool widened, std::uint32_t cellWidth = 1,
                             std::uint32_t cellHeight = 2) {
  FittedSize size;
  size.columns = std::min(columns, width);
  // R = round(height x C x digits x cellWidth / (width x cellHeight)), half up; in 128 bits, for
  // a terminal's cell of a size in pixels.
  __extension__ using Wide = unsigned __int128;
  const Wide digits = widened ? 2 : 1;
  const Wide across = Wide{width} * cellHeight;
  const Wide rows = (2 * Wide{height} * size.columns * digits * cellWidth + across) / (2 * across);
  size.rows = std::max<std::uint64_t>(static_cast<std::uint64_t>(rows), 1);
  return size;
}

// The fitted size for at most `columns` numbers a line and `rows` lines: the most columns whose
// rows keep to `rows`.
inline FittedSize fittedWithin(std::uint64_t width, std::uint64_t height, std::uint64_t columns,
                               std::uint64_t rows, bool widened, std::uint32_t cellWidth,
                               std::uint32_t cellHeight) {
  FittedSize size = fittedSize(width, height, columns, widened, cellWidth, cellHeight);
  if (size.rows <= rows || rows == 0) return size;
  // Fewer columns by the rows' excess at once, then a column at a time to the most that fit.
  size = fittedSize(width, height, std::max<std::uint64_t>(size.columns * rows / size.rows, 1),
                    widened, cellWidth, cellHeight);
  while (size.rows > rows && size.columns > 1) {
    size = fittedSize(width, height, size.columns - 1, widened, cellWidth, cellHeight);
  }
  while (size.columns < std::min(width, columns)) {
    const FittedSize wider =
        fittedSize(width, height, size.columns + 1, widened, cellWidth, cellHeight);
    if (wider.rows > rows) break;
    size = wider;
  }
  return size;
}

}  // namespace quorvel
