// Run-length encoded rows (RLE8 and RLE4): where each stored row's codes start, and one row's
// pixels decoded a part at a time, so that memory never grows with the picture.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

#include "core/byte_reader.h"
#include "core/failure.h"
#include "core/little_endian.h"

namespace quorvel {

inline constexpr std::uint64_t kNoRow = std::numeric_limits<std::uint64_t>::max();

// Four RLE codes as a little-endian word, two bytes each (a count, then a byte): they are four
// encoded runs when no count is 0, and runs of one pixel when every count is 1, as ImageMagick
// writes noise. Taken four at a time, such codes cost half as much or less than one by one
// (ImageMagick's RLE8 of 4096 x 4096 noise, whole page: 21.5 ms against 57.6 ms).
inline constexpr std::uint64_t kCountBytes = 0x00FF00FF00FF00FF;
inline constexpr std::uint64_t kEachCountOne = 0x0001000100010001;

inline bool fourEncodedRuns(std::uint64_t codes) {
  const std::uint64_t counts = codes & kCountBytes;
  // A count of 0 borrows into its lane's top bit.
  return ((counts - kEachCountOne) & ~counts & 0x8000800080008000) == 0;
}

// The sum of four codes' counts.
inline std::uint64_t fourCounts(std::uint64_t codes) {
  return ((codes & kCountBytes) * kEachCountOne) >> 48;
}

// The four bytes of four runs of one pixel, the first lowest.
inline std::uint32_t fourSingleBytes(std::uint64_t codes) {
  std::uint64_t v = (codes >> 8) & kCountBytes;
  v = (v | v >> 8) & 0x0000FFFF0000FFFF;
  return static_cast<std::uint32_t>(v | v >> 16);
}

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

// The next code; false when the data ends or fails first (the reader's status says which). Inline
// in the decoding loops, where a call a code took a tenth of a noise picture's time.
[[gnu::always_inline]] inline bool readRleCode(ByteReader& input, bool fourBit, RleCode& code) {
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
  for (RleCode code;;) {
    // Encoded runs straight from the buffered bytes: they only move along the row.
    const std::uint8_t* bytes = nullptr;
    const std::size_t held = input.peek(bytes, 2);
    std::size_t used = 0;
    for (; used + 8 <= held && fourEncodedRuns(le64(bytes + used)); used += 8) {
      x += fourCounts(le64(bytes + used));
    }
    for (; used + 2 <= held && bytes[used] > 0; used += 2) x += bytes[used];
    input.skip(used);
    if (!readRleCode(input, fourBit, code)) break;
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

// Where the rows' codes start: every row's, or for a picture of more than kRowsWithStarts rows
// every `block`-th row's (block about the square root of the rows), which keeps the memory to
// the square root of the height. checkpoints[c] is where stored row c * block starts.
inline constexpr std::uint64_t kRowsWithStarts = 16384;

struct RleRowStarts {
  std::uint64_t block = 1;
  std::vector<RleRowStart> checkpoints;
};

// Reads the codes from `pixelDataOffset` to the end of the bitmap and notes where the `rows`
// rows start; the reader's failure when the data ends before the end of the bitmap.
inline Failure noteRleRowStarts(ByteReader& input, bool fourBit, std::uint64_t pixelDataOffset,
                                std::uint64_t rows, RleRowStarts& starts) {
  starts.block = rows <= kRowsWithStarts
                     ? 1
                     : static_cast<std::uint64_t>(std::ceil(std::sqrt(static_cast<double>(rows))));
  starts.checkpoints.assign((rows + starts.block - 1) / starts.block, RleRowStart{});
  if (rows == 0) return {};
  starts.checkpoints[0] = {pixelDataOffset, 0, 0};
  return scanRle(input, fourBit, starts.checkpoints[0], 0, kNoRow,
                 [&](std::uint64_t first, std::uint64_t last, const RleRowStart& start) {
                   for (std::uint64_t c = (first + starts.block - 1) / starts.block;
                        c < starts.checkpoints.size() && c * starts.block <= last; ++c) {
                     starts.checkpoints[c] = start;
                   }
                 });
}

// One stored row's colour-table indices from its start, left to right, handed to `out` as they
// come: out.repeat(index, n) for n pixels of one index (an encoded run, or pixels that no code
// sets, which are index 0), out.copy(indices, n) for n indices at a pointer that lives until the
// call returns. Every pixel of the row is handed on, in order. A read that fails part way ends
// the row early, the rest of it index 0; the reader's status says why.
class RleRowDecoder {
 public:
  RleRowDecoder(ByteReader& input, bool fourBit, std::uint64_t width)
      : input_(input), fourBit_(fourBit), width_(width) {}

  // Stored row `row` from `start`, whose codes take about `ahead` bytes.
  template <class Out>
  void decode(const RleRowStart& start, std::uint64_t row, std::uint64_t ahead, Out& out) {
    // A row that a delta or the end of the bitmap jumped over is index 0 throughout.
    if (start.row != row) {
      out.repeat(0, width_);
      return;
    }
    input_.seek(start.offset, ahead);
    std::uint64_t x = 0;                                // the pixels handed on
    std::uint64_t at = std::min(start.column, width_);  // where the next code draws
    const auto zerosTo = [&](std::uint64_t to) {
      if (to > x) out.repeat(0, to - x);
      x = to;
    };
    // Pixels past the row's end are dropped: the next row has a start of its own.
    for (RleCode code; at < width_;) {
      // Encoded RLE8 runs straight from the buffered bytes, where nothing that the runs' pixels
      // are stored through can change the reader's pointers.
      if (!fourBit_ && at == x) {
        const std::uint8_t* bytes = nullptr;
        const std::size_t held = input_.peek(bytes, 2);
        std::size_t used = 0;
        while (used + 2 <= held && bytes[used] > 0 && x < width_) {
          // Runs of one pixel, gathered four at a time and handed on as one copy.
          std::size_t singles = 0;
          while (used + 8 <= held && singles + 4 <= spelled_.size() && x + singles + 4 <= width_ &&
                 (le64(bytes + used) & kCountBytes) == kEachCountOne) {
            putLe32(spelled_.data() + singles, fourSingleBytes(le64(bytes + used)));
            singles += 4;
            used += 8;
          }
          if (singles > 0) {
            out.copy(spelled_.data(), singles);
            x += singles;
            continue;
          }
          const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(bytes[used], width_ - x));
          out.repeat(bytes[used + 1], n);
          x += n;
          used += 2;
        }
        input_.skip(used);
        at = x;
        if (at == width_) break;
      }
      if (!readRleCode(input_, fourBit_, code)) break;
      if (code.kind == RleCode::Kind::Run) {
        zerosTo(at);
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(code.count, width_ - x));
        const std::uint8_t high = fourBit_ ? code.value >> 4 : code.value;
        const std::uint8_t low = fourBit_ ? code.value & 0xF : code.value;
        if (high == low) {
          out.repeat(high, n);
        } else {
          // RLE4 alternates the byte's high and low halves.
          for (std::size_t i = 0; i < n; ++i) spelled_[i] = (i & 1) == 0 ? high : low;
          out.copy(spelled_.data(), n);
        }
        at = x += n;
      } else if (code.kind == RleCode::Kind::Absolute) {
        zerosTo(at);
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(code.count, width_ - x));
        const std::size_t got = absolutePixels(n, out);
        at = x += got;
        if (got < n) break;
        // A run that ends inside the row was read whole; its padding comes before the next code.
        if (at < width_ && code.padded) input_.drop(1);
      } else if (code.kind == RleCode::Kind::Delta && code.up == 0) {
        at = std::min<std::uint64_t>(at + code.right, width_);
      } else {
        break;  // the end of the row, of the bitmap, or a move up a row
      }
    }
    zerosTo(width_);
  }

 private:
  // An absolute run's first `n` pixels; fewer when the data fails first.
  template <class Out>
  std::size_t absolutePixels(std::size_t n, Out& out) {
    std::size_t done = 0;
    if (!fourBit_) {
      // As many of the indices as the reader holds at a time.
      while (done < n) {
        const std::uint8_t* bytes = nullptr;
        const std::size_t held = std::min(input_.peek(bytes, 1), n - done);
        if (held == 0) break;
        out.copy(bytes, held);
        input_.skip(held);
        done += held;
      }
      return done;
    }
    std::uint8_t byte = 0;
    for (; done < n; ++done) {
      if ((done & 1) == 0) {
        const std::uint8_t* p = input_.take(1);
        if (p == nullptr) break;
        byte = *p;
      }
      spelled_[done] = (done & 1) == 0 ? byte >> 4 : byte & 0xF;
    }
    if (done > 0) out.copy(spelled_.data(), done);
    return done;
  }

  ByteReader& input_;
  bool fourBit_;
  std::uint64_t width_;
  std::array<std::uint8_t, 255> spelled_{};  // the indices of an RLE4 run, one a byte
};

}  // namespace quorvel
