#include "bmp/rle.h"

#include <cstring>

namespace quorvel {

void RleRowDecoder::start(const RleRowStart& start, std::uint64_t row, std::uint64_t ahead) {
  x_ = 0;
  pending_ = Pending::None;
  left_ = 0;
  // A row that a delta or the end of the bitmap jumped over is index 0 throughout.
  ended_ = start.row != row;
  drawAt_ = ended_ ? kNoRow : start.column;
  if (!ended_) input_.seek(start.offset, ahead);
}

bool RleRowDecoder::readCode() {
  const std::uint8_t* code = input_.take(2);
  if (code == nullptr) return false;
  if (code[0] > 0) {
    pending_ = Pending::Encoded;
    left_ = code[0];
    phase_ = 0;
    // RLE4 alternates the byte's high and low halves.
    colours_[0] = fourBit_ ? code[1] >> 4 : code[1];
    colours_[1] = fourBit_ ? code[1] & 0xF : code[1];
    return true;
  }
  switch (code[1]) {
    case 0:  // end of line
    case 1:  // end of bitmap
      return false;
    case 2: {
      const std::uint8_t* move = input_.take(2);
      if (move == nullptr || move[1] > 0) return false;  // down: this row ends here
      drawAt_ += move[0];
      return true;
    }
    default: {
      pending_ = Pending::Absolute;
      left_ = code[1];
      phase_ = 0;
      const std::uint64_t bytes = fourBit_ ? (code[1] + 1u) / 2 : code[1];
      padded_ = (bytes & 1) != 0;
      return true;
    }
  }
}

std::uint8_t RleRowDecoder::absolutePixel() {
  if (fourBit_ && (phase_ & 1) != 0) return byte_ & 0xF;
  const std::uint8_t* p = input_.take(1);
  byte_ = p != nullptr ? *p : 0;
  return fourBit_ ? byte_ >> 4 : byte_;
}

std::size_t RleRowDecoder::next(std::uint8_t* out, std::size_t room) {
  std::size_t n = 0;
  while (n < room && x_ < width_) {
    if (x_ < drawAt_) {
      const std::uint64_t zeros = std::min({drawAt_ - x_, width_ - x_, std::uint64_t{room - n}});
      std::memset(out + n, 0, zeros);
      n += zeros;
      x_ += zeros;
      continue;
    }
    if (left_ > 0) {
      const std::uint64_t count = std::min({left_, width_ - x_, std::uint64_t{room - n}});
      for (std::uint64_t i = 0; i < count; ++i, ++phase_) {
        out[n + i] = pending_ == Pending::Encoded ? colours_[phase_ & 1] : absolutePixel();
      }
      n += count;
      x_ += count;
      drawAt_ += count;
      left_ -= count;
      // Data that failed part way: the rest of the row is 0, and the walk reports the failure.
      if (!input_.ok()) {
        ended_ = true;
        drawAt_ = kNoRow;
        left_ = 0;
      }
      // The rest of a run past the row's end is dropped: the next row has a start of its own.
      if (left_ == 0 && pending_ == Pending::Absolute && padded_) input_.drop(1);
      continue;
    }
    if (ended_ || !readCode()) {
      ended_ = true;
      drawAt_ = kNoRow;
    }
  }
  return n;
}

}  // namespace quorvel
