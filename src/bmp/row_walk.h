// The row walk: the stored rows, top of the picture first, as runs for a PixelSink.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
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

// RLE stores the bottom row first and the walk goes top row first, yet a row's start is known
// only by decoding every row below it. So one pass notes where every B-th row starts (B about the
// square root of the rows), and then, a block of B rows at a time from the top, a second pass
// notes the block's row starts and the rows are decoded from them: memory grows with the square
// root of the height, and the data is read three times.
template <PixelSink Sink>
Failure walkRleRows(ByteReader& input, const BmpPicture& picture, std::uint32_t pixelDataOffset,
                    Sink& sink) {
  const auto rows = static_cast<std::uint64_t>(picture.height);
  if (rows == 0) return {};
  const bool fourBit = picture.encoding == Encoding::Rle4;
  const auto block = std::max<std::uint64_t>(
      1, static_cast<std::uint64_t>(std::ceil(std::sqrt(static_cast<double>(rows)))));
  std::vector<RleRowStart> checkpoints((rows + block - 1) / block);
  checkpoints[0] = {pixelDataOffset, 0, 0};
  Failure f =
      scanRle(input, fourBit, checkpoints[0], 0, rows - 1,
              [&](std::uint64_t first, std::uint64_t last, const RleRowStart& start) {
                for (std::uint64_t c = (first + block - 1) / block; c * block <= last; ++c) {
                  checkpoints[c] = start;
                }
              });
  if (f) return f;
  std::vector<RleRowStart> starts(block);
  std::array<std::uint8_t, kLongestRun> pixels{};
  RleRowDecoder decoder(input, fourBit, static_cast<std::uint32_t>(picture.width));
  for (std::uint64_t b = checkpoints.size(); b-- > 0;) {
    const std::uint64_t first = b * block;
    const std::uint64_t last = std::min(first + block, rows) - 1;
    starts[0] = checkpoints[b];
    f = scanRle(input, fourBit, starts[0], first, last,
                [&](std::uint64_t from, std::uint64_t to, const RleRowStart& start) {
                  for (std::uint64_t r = from; r <= to; ++r) starts[r - first] = start;
                });
    if (f) return f;
    for (std::uint64_t r = last + 1; r-- > first;) {
      if (!sink.beginRow()) return {};
      const RleRowStart& start = starts[r - first];
      // The row's codes end where the next row's start: the bytes to have at hand.
      const std::uint64_t next = r < last ? starts[r + 1 - first].offset : start.offset;
      decoder.start(start, r, next > start.offset ? next - start.offset : 4096);
      for (std::size_t n = 0; (n = decoder.next(pixels.data(), pixels.size())) > 0;) {
        sink.putRun(PixelRun<8>{pixels.data(), n});
      }
      if (!input.ok()) return input.failure();
    }
  }
  return {};
}

}  // namespace detail

// Feeds the rows to `sink` from the top of the picture down, until the sink wants no more.
// Expects a picture that readHeader accepted.
template <PixelSink Sink>
Failure walkRows(ByteReader& input, const BmpPicture& picture, std::uint32_t pixelDataOffset,
                 Sink& sink) {
  if (picture.encoding == Encoding::Rle8 || picture.encoding == Encoding::Rle4) {
    return detail::walkRleRows(input, picture, pixelDataOffset, sink);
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

// Plain 24- and 32-bit pictures for a sink that also takes whole rows straight from the reader's
// buffer: up to kMostRowsAtOnce rows at a time, or, for a row the buffer cannot hold whole,
// beginRow() and its runs as walkRows gives them.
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
