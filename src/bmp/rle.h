// Run-length encoded rows (RLE8 and RLE4): where each stored row's codes start, and one row's
// pixels decoded a part at a time, so that memory never grows with the picture.
#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>

#include "core/byte_reader.h"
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

// One RLE code. An encoded run repeats `value` (RLE4: its high and low halves by turns); an
// absolute run's pixels follow the code in `bytes` bytes, and one more when they are odd in
// number (padding to a 16-bit word); a delta moves right and up (down in storage order, towards
// the top of the picture).
struct RleCode {
  enum class Kind : std::uint8_t { Run, Absolute, EndOfLine, EndOfBitmap, Delta };
  Kind kind = Kind::Run;
  std::uint8_t count = 0;  // pixels of a run
  std::uint8_t value = 0;  // an encoded run's byte
  std::uint8_t bytes = 0;  // an absolute run's pixel bytes
  bool padded = false;     // and its padding byte
  std::uint8_t right = 0;  // a delta's move
  std::uint8_t up = 0;
};

// The next code; false when the data ends or fails first (the reader's status says which).
bool readRleCode(ByteReader& input, bool fourBit, RleCode& code);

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
  for (RleCode code; readRleCode(input, fourBit, code);) {
    switch (code.kind) {
      case RleCode::Kind::Run:
        x += code.count;
        break;
      case RleCode::Kind::Absolute:
        input.drop(code.bytes + (code.padded ? 1u : 0u));
        if (!input.ok()) return input.failure();
        x += code.count;
        break;
      case RleCode::Kind::EndOfLine:
        x = 0;
        reach({input.offset(), 0, ++y});
        break;
      case RleCode::Kind::EndOfBitmap:  // every row left is empty
        reach({input.offset(), 0, kNoRow});
        return {};
      case RleCode::Kind::Delta:
        x += code.right;
        if (code.up > 0) {
          y += code.up;
          reach({input.offset(), x, y});
        }
        break;
    }
    if (row >= lastRow) return {};
  }
  return input.failure();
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
