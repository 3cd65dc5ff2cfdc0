#include "bmp/rle.h"

#include <cstring>

namespace quorvel {

bool readRleCode(ByteReader& input, bool fourBit, RleCode& code) {
  const std::uint8_t* head = input.take(2);
  if (head == nullptr) return false;
  code = RleCode{};
  if (head[0] > 0) {
    code.count = head[0];
    code.value = head[1];
    return true;
  }
  switch (head[1]) {
    case 0:
      code.kind = RleCode::Kind::EndOfLine;
      return true;
    case 1:
      code.kind = RleCode::Kind::EndOfBitmap;
      return true;
    case 2: {
      const std::uint8_t* move = input.take(2);
      if (move == nullptr) return false;
      code.kind = RleCode::Kind::Delta;
      code.right = move[0];
      code.up = move[1];
      return true;
    }
    default: {
      code.kind = RleCode::Kind::Absolute;
      code.count = head[1];
      code.bytes = static_cast<std::uint8_t>(fourBit ? (head[1] + 1u) / 2 : head[1]);
      code.padded = (code.bytes & 1) != 0;
      return true;
    }
  }
}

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
  RleCode code;
  if (!readRleCode(input_, fourBit_, code)) return false;
  switch (code.kind) {
    case RleCode::Kind::Run:
      pending_ = Pending::Encoded;
      // RLE4 alternates the byte's high and low halves.
      colours_[0] = fourBit_ ? code.value >> 4 : code.value;
      colours_[1] = fourBit_ ? code.value & 0xF : code.value;
      break;
    case RleCode::Kind::Absolute:
      pending_ = Pending::Absolute;
      padded_ = code.padded;
      break;
    case RleCode::Kind::EndOfLine:
    case RleCode::Kind::EndOfBitmap:
      return false;
    case RleCode::Kind::Delta:
      if (code.up > 0) return false;  // up a row: this row ends here
      drawAt_ += code.right;
      return true;
  }
  left_ = code.count;
  phase_ = 0;
  return true;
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
