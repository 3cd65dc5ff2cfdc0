// The row walk: the stored rows, top of the picture first, as runs for a PixelSink.
#pragma once

#include <algorithm>
#include <cstdint>

#include "bmp/bmp_picture.h"
#include "bmp/byte_reader.h"
#include "bmp/pixel_sink.h"
#include "core/failure.h"

namespace quorvel {

// Where the stored rows lie, worked out from the record in 64 bits.
struct RowLayout {
  std::uint64_t rowCount = 0;
  bool topDown = false;          // the first stored row is the top of the picture
  std::uint64_t stride = 0;      // bytes from one stored row to the next
  std::uint64_t pixelBytes = 0;  // bytes of a row that hold pixels; the rest is padding
};

RowLayout rowLayout(const BmpPicture& picture);

namespace detail {

// One stored row from the reader's current offset, a buffer's worth at a time at most. False
// when the file ends or fails inside the row.
template <unsigned Bits, PixelSink Sink>
bool walkRow(ByteReader& input, std::uint64_t width, Sink& sink) {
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
    sink.putRun(PixelRun<Bits>{p, static_cast<std::size_t>(count)});
    input.skip(bytes);
    width -= count;
  }
  return true;
}

template <PixelSink Sink>
bool walkRow(ByteReader& input, const BmpPicture& picture, Sink& sink) {
  const std::uint64_t width = static_cast<std::uint32_t>(picture.width);
  switch (picture.bitsPerPixel) {
    case 1:
      return walkRow<1>(input, width, sink);
    case 2:
      return walkRow<2>(input, width, sink);
    case 4:
      return walkRow<4>(input, width, sink);
    case 8:
      return walkRow<8>(input, width, sink);
    case 24:
      return walkRow<24>(input, width, sink);
    default:
      return walkRow<32>(input, width, sink);
  }
}

}  // namespace detail

// Feeds the rows to `sink` from the top of the picture down, until the sink wants no more.
// Expects a picture that readHeader accepted.
template <PixelSink Sink>
Failure walkRows(ByteReader& input, const BmpPicture& picture, std::uint32_t pixelDataOffset,
                 Sink& sink) {
  if (!isRunDepth(picture.bitsPerPixel)) return {};
  const RowLayout layout = rowLayout(picture);
  for (std::uint64_t i = 0; i < layout.rowCount; ++i) {
    // Bottom-up is the usual layout: the top row is the last one stored.
    const std::uint64_t stored = layout.topDown ? i : layout.rowCount - 1 - i;
    if (!sink.beginRow()) return {};
    input.seek(pixelDataOffset + stored * layout.stride, layout.pixelBytes, layout.stride);
    if (!detail::walkRow(input, picture, sink)) return input.failure();
  }
  return {};
}

}  // namespace quorvel
