// The row walk: the stored rows, top of the picture first, as runs for a PixelSink.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "bmp/bmp_picture.h"
#include "bmp/rle.h"
#include "core/byte_reader.h"
#include "core/failure.h"
#include "pixels/pixel_run.h"

namespace quorvel {

namespace detail {

// One stored row from the reader's current offset, a buffer's worth at a time at most, each part
// handed to the sink as run(bytes, count). False when the file ends or fails inside the row.
template <unsigned Bits, class Sink, class MakeRun>
bool walkRow(ByteReader& input, std::uint64_t width, Sink& sink, MakeRun run) {
  // 1, 2 and 4 bits: runs start on a byte, and the low bits of a row's last byte that hold no
  // pixel are padding. Whole-byte depths: a run is whole pixels.
  constexpr std::uint64_t kPerByte = Bits < 8 ? 8 / Bits : 1;
  constexpr std::uint64_t kBytesPerPixel = Bits < 8 ? 1 : Bits / 8;
  constexpr std::uint64_t kMostBytes = kLongestRun / kPerByte * kBytesPerPixel;
  while (width > 0) {
    const std::uint8_t* p = nullptr;
    const std::uint64_t wanted = (width + kPerByte - 1) / kPerByte * kBytesPerPixel;
    const std::uint64_t buffered = input.peek(p, kBytesPerPixel) / kBytesPerPixel * kBytesPerPixel;
    const std::uint64_t bytes = std::min({wanted, kMostBytes, buffered});
    if (bytes == 0) return false;
    const std::uint64_t count = std::min(width, bytes / kBytesPerPixel * kPerByte);
    sink.putRun(run(p, static_cast<std::size_t>(count)));
    input.skip(bytes);
    width -= count;
  }
  return true;
}

template <unsigned Bits>
struct Plain {
  PixelRun<Bits> operator()(const std::uint8_t* bytes, std::size_t count) const {
    return {bytes, count};
  }
};

template <unsigned Bytes>
struct Masked {
  const ColourMasks* masks;
  MaskedRun<Bytes> operator()(const std::uint8_t* bytes, std::size_t count) const {
    return {bytes, count, masks};
  }
};

template <PixelSink Sink>
bool walkRow(ByteReader& input, const BmpPicture& picture, const ColourMasks& masks, Sink& sink) {
  const std::uint64_t width = static_cast<std::uint32_t>(picture.width);
  if (picture.encoding == Encoding::BitFields) {
    return picture.bitsPerPixel == 16 ? walkRow<16>(input, width, sink, Masked<2>{&masks})
                                      : walkRow<32>(input, width, sink, Masked<4>{&masks});
  }
  switch (picture.bitsPerPixel) {
    case 1:
      return walkRow<1>(input, width, sink, Plain<1>{});
    case 2:
      return walkRow<2>(input, width, sink, Plain<2>{});
    case 4:
      return walkRow<4>(input, width, sink, Plain<4>{});
    case 8:
      return walkRow<8>(input, width, sink, Plain<8>{});
    case 24:
      return walkRow<24>(input, width, sink, Plain<24>{});
    default:
      return walkRow<32>(input, width, sink, Plain<32>{});
  }
}

// What the RLE rows' decoder hands on, to `sink`: runs of one index straight on to a sink that
// takes them, everything else gathered into runs of up to kLongestRun pixels.
template <PixelSink Sink>
class RleRowRuns {
 public:
  explicit RleRowRuns(Sink& sink) : sink_(sink) {}

  void repeat(std::uint8_t index, std::uint64_t n) {
    if (n < kShortestRepeat) {
      spell(index, n);
      return;
    }
    if constexpr (RepeatSink<Sink>) {
      handOn();
      for (; n > 0;) {
        const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(n, kLongestRun));
        sink_.putRun(RepeatRun{index, count});
        n -= count;
      }
    } else {
      spell(index, n);
    }
  }
  void copy(const std::uint8_t* indices, std::size_t n) {
    gather(n, [&](std::uint8_t* to, std::size_t count, std::uint64_t done) {
      std::memcpy(to, indices + done, count);
    });
  }
  // The pixels gathered so far, at the row's end.
  void handOn() {
    if (held_ > 0) sink_.putRun(PixelRun<8>{pixels_.data(), held_});
    held_ = 0;
  }

 private:
  // n pixels of one index with the others, kSpelled at a time: the stores past the run's end go
  // to pixels that the next run overwrites, or to the slack.
  void spell(std::uint8_t index, std::uint64_t n) {
    std::array<std::uint8_t, kSpelled> spelled;
    spelled.fill(index);
    while (n > 0) {
      const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(n, kLongestRun - held_));
      std::uint8_t* const to = pixels_.data() + held_;
      for (std::size_t at = 0; at < count; at += kSpelled) {
        std::memcpy(to + at, spelled.data(), kSpelled);
      }
      held_ += count;
      n -= count;
      if (held_ == kLongestRun) handOn();
    }
  }

  // n pixels into the runs, put(to, count, done) writing `count` of them from the `done`-th on.
  template <class Put>
  void gather(std::uint64_t n, Put put) {
    for (std::uint64_t done = 0; done < n;) {
      const auto count =
          static_cast<std::size_t>(std::min<std::uint64_t>(n - done, kLongestRun - held_));
      put(pixels_.data() + held_, count, done);
      held_ += count;
      done += count;
      if (held_ == kLongestRun) handOn();
    }
  }

  // Shorter runs of one index go with the pixels around them, as one run: a run handed on costs
  // the sink as much as some dozens of pixels that go into vector sums with the rest (a smooth
  // 4096² RLE8 of runs of 15 pixels, fitted to 80 columns, took 2.9 times its plain twin's time
  // when runs of 8 pixels or more were handed on, and 1.9 times when only those of 64 or more
  // were; one of runs of hundreds, 1.13 times).
  static constexpr std::size_t kShortestRepeat = 64;
  static constexpr std::size_t kSpelled = 32;

  Sink& sink_;
  std::array<std::uint8_t, kLongestRun + kSpelled> pixels_{};
  std::size_t held_ = 0;
};

// RLE stores the bottom row first and the walk goes top row first, yet a row's start is known
// only by decoding every row below it: the rows are decoded from the starts that the header's
// check of the codes noted (`starts`; made here when null). Where only every B-th row's start
// is noted, a block of B rows at a time from the top, a second pass notes the block's row
// starts before its rows are decoded. So the codes are read twice, or three times for a picture
// of more than kRowsWithStarts rows.
template <PixelSink Sink>
Failure walkRleRows(ByteReader& input, const BmpPicture& picture, std::uint32_t pixelDataOffset,
                    Sink& sink, const RleRowStarts* noted) {
  const auto rows = static_cast<std::uint64_t>(picture.height);
  if (rows == 0) return {};
  const bool fourBit = picture.encoding == Encoding::Rle4;
  RleRowStarts made;
  // The header notes none for a picture without pixels.
  if (noted == nullptr || noted->checkpoints.empty()) {
    if (Failure f = noteRleRowStarts(input, fourBit, pixelDataOffset, rows, made)) return f;
    noted = &made;
  }
  const std::uint64_t block = noted->block;
  const std::vector<RleRowStart>& checkpoints = noted->checkpoints;
  std::vector<RleRowStart> starts(block);
  RleRowDecoder decoder(input, fourBit, static_cast<std::uint32_t>(picture.width));
  RleRowRuns<Sink> runs(sink);
  for (std::uint64_t b = checkpoints.size(); b-- > 0;) {
    const std::uint64_t first = b * block;
    const std::uint64_t last = std::min(first + block, rows) - 1;
    starts[0] = checkpoints[b];
    Failure f = scanRle(input, fourBit, starts[0], first, last,
                        [&](std::uint64_t from, std::uint64_t to, const RleRowStart& start) {
                          for (std::uint64_t r = from; r <= to; ++r) starts[r - first] = start;
                        });
    if (f) return f;
    for (std::uint64_t r = last + 1; r-- > first;) {
      if (!sink.beginRow()) return {};
      const RleRowStart& start = starts[r - first];
      // The row's codes end where the next row's start: the bytes to have at hand.
      const std::uint64_t next = r < last                     ? starts[r + 1 - first].offset
                                 : b + 1 < checkpoints.size() ? checkpoints[b + 1].offset
                                                              : start.offset;
      decoder.decode(start, r, next > start.offset ? next - start.offset : 4096, runs);
      runs.handOn();
      if (!input.ok()) return input.failure();
    }
  }
  return {};
}

}  // namespace detail

// Feeds the rows to `sink` from the top of the picture down, until the sink wants no more.
// Expects a picture that readHeader accepted; RLE rows start where `rleStarts` says, when given
// (what readHeader noted).
template <PixelSink Sink>
Failure walkRows(ByteReader& input, const BmpPicture& picture, std::uint32_t pixelDataOffset,
                 Sink& sink, const RleRowStarts* rleStarts = nullptr) {
  if (picture.encoding == Encoding::Rle8 || picture.encoding == Encoding::Rle4) {
    return detail::walkRleRows(input, picture, pixelDataOffset, sink, rleStarts);
  }
  if (picture.encoding != Encoding::BitFields && !isRunDepth(picture.bitsPerPixel)) return {};
  const ColourMasks masks(picture.masks);
  const RowLayout layout = rowLayout(picture);
  for (std::uint64_t i = 0; i < layout.rowCount; ++i) {
    if (!sink.beginRow()) return {};
    input.seek(layout.rowStart(pixelDataOffset, i), layout.pixelBytes, layout.stride);
    if (!detail::walkRow(input, picture, masks, sink)) return input.failure();
  }
  return {};
}

// Pictures that are not RLE (plain ones and bit fields), for a sink that also takes whole rows
// straight from the reader's buffer: up to kMostRowsAtOnce rows at a time, or, for a row the buffer
// cannot hold whole, beginRow() and its runs as walkRows gives them.
template <RowBlockSink Sink>
Failure walkRowBlocks(ByteReader& input, const BmpPicture& picture, std::uint32_t pixelDataOffset,
                      Sink& sink) {
  const RowLayout layout = rowLayout(picture);
  const ColourMasks masks(picture.masks);
  for (std::uint64_t i = 0; i < layout.rowCount;) {
    input.seek(layout.rowStart(pixelDataOffset, i), layout.pixelBytes, layout.stride);
    std::array<const std::uint8_t*, kMostRowsAtOnce> rows{};
    std::size_t n = 0;
    while (n < rows.size() && i + n < layout.rowCount) {
      rows[n] = input.at(layout.rowStart(pixelDataOffset, i + n), layout.pixelBytes);
      if (rows[n] == nullptr) break;
      ++n;
    }
    if (n > 0) {
      if (!sink.putRows(rows.data(), n)) return {};
      i += n;
      continue;
    }
    if (!sink.beginRow()) return {};
    if (!detail::walkRow(input, picture, masks, sink)) return input.failure();
    ++i;
  }
  return {};
}

}  // namespace quorvel
