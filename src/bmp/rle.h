// Run-length encoded rows (RLE8 and RLE4): where each stored row's codes start, and one row's
// pixels decoded a part at a time, so that memory never grows with the picture.
#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>

#include "bmp/byte_reader.h"
#include "core/failure.h"

namespace quorvel {

inline constexpr std::uint64_t kNoRow = std::numeric_limits<std::uint64_t>::max();

// The codes at `offset` draw from `column` on in stored row `row` (0 is the bottom row). A stored
// row r with this start and a larger `row` is empty: a delta jumps over it, or, with kNoRow, the
// end of the bitmap came first.
struct RleRowStart {
  std::uint64_t offset = 0;
  std::uint64_t column = 0;
  std::uint64_t row = 0;
};

// Reads the codes from `start`, which is where stored row `row` starts, and calls
// onRows(first, last, start) for the rows first to last that start at `start`, in order, until the
// rows up to `lastRow` have their starts (kNoRow: until the end of the bitmap). Pixels past a
// row's end or past the last row cost nothing here. Returns the reader's failure when the data
// ends before that.
template <class OnRows>
Failure scanRle(ByteReader& input, bool fourBit, RleRowStart start, std::uint64_t row,
                std::uint64_t lastRow, OnRows onRows) {
  // The rows after `row` up to next.row start at next.
  const auto reach = [&](const RleRowStart& next) {
    if (row >= lastRow || next.row <= row) return;
    const std::uint64_t last = std::min(next.row, lastRow);
    onRows(row + 1, last, next);
    row = last;
  };
  reach(start);
  if (row >= lastRow || start.row == kNoRow) return {};
  input.seek(start.offset);
  std::uint64_t y = start.row;
  std::uint64_t x = start.column;
  for (;;) {
    const std::uint8_t* code = input.take(2);
    if (code == nullptr) return input.failure();
    if (code[0] > 0) {
      x += code[0];
      continue;
    }
    switch (code[1]) {
      case 0:  // end of line
        x = 0;
        reach({input.offset(), 0, ++y});
        break;
      case 1:  // end of bitmap: every row left is empty
        reach({input.offset(), 0, kNoRow});
        return {};
      case 2: {  // delta: right, and down in storage order (towards the top)
        const std::uint8_t* move = input.take(2);
        if (move == nullptr) return input.failure();
        x += move[0];
        if (move[1] > 0) {
          y += move[1];
          reach({input.offset(), x, y});
        }
        break;
      }
      default: {  // an absolute run, padded to a whole number of 16-bit words
        const std::uint64_t bytes = fourBit ? (code[1] + 1u) / 2 : code[1];
        input.drop(bytes + (bytes & 1));
        if (!input.ok()) return input.failure();
        x += code[1];
        break;
      }
    }
    if (row >= lastRow) return {};
  }
}

// One stored row's colour-table indices from its start, left to right; pixels that no code sets
// are index 0.
class RleRowDecoder {
 public:
  RleRowDecoder(ByteReader& input, bool fourBit, std::uint64_t width)
      : input_(input), fourBit_(fourBit), width_(width) {}

  // Starts stored row `row`.
  void start(const RleRowStart& start, std::uint64_t row, std::uint64_t ahead);
  // Up to `room` more of the row's pixels into `out`; 0 once the row is whole. A read that fails
  // part way ends the row early; the reader's status says why.
  std::size_t next(std::uint8_t* out, std::size_t room);

 private:
  enum class Pending : std::uint8_t { None, Encoded, Absolute };

  // Reads the next code; false when the row has no more codes (or the data failed).
  bool readCode();
  std::uint8_t absolutePixel();

  ByteReader& input_;
  bool fourBit_;
  std::uint64_t width_;
  std::uint64_t x_ = 0;       // the next pixel handed out
  std::uint64_t drawAt_ = 0;  // where the next code's pixels go; the pixels before it are 0
  bool ended_ = false;        // no more codes in this row
  Pending pending_ = Pending::None;
  std::uint64_t left_ = 0;     // pixels of the pending run not yet handed out
  std::uint8_t colours_[2]{};  // an encoded run's two alternating indices (RLE8: the same)
  std::uint64_t phase_ = 0;    // pixels of the pending run handed out
  std::uint8_t byte_ = 0;      // RLE4 absolute run: the byte whose low half comes next
  bool padded_ = false;        // the absolute run's bytes are odd in number
};

}  // namespace quorvel
