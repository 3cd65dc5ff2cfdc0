// The picture record, the header reader and the row walk.
#pragma once

#include <algorithm>
#include <array>
#include <concepts>
#include <cstdint>
#include <string>

#include "bmp/byte_reader.h"
#include "bmp/failure.h"

namespace quorvel {

// One pixel as the page sees it: a colour-table index for depths of 8 or less, 0xRRGGBB for
// 24-bit pictures, the whole stored word for 32-bit ones.
using PixelValue = std::uint32_t;

template <class Sink>
concept PixelSink = requires(Sink& sink, PixelValue value) {
  sink.beginRow();
  sink.putPixel(value);
};

struct RenderSettings;
struct RunResult;

struct BmpPicture {
  std::int16_t bitsPerPixel = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;  // as stored: negative for a top-down picture
  // Entry i is colour-table entry i as one little-endian word (blue, green, red, reserved);
  // entries the file does not supply stay 0.
  std::array<std::uint32_t, 256> palette{};
  std::int32_t fileSize = 0;  // what bfSize states, never checked against the real size

  // The whole conversion run: see page/digit_page.h.
  RunResult generateHtml(const std::string& path, const RenderSettings& settings);
};

// Where the stored rows lie, worked out from the record in 64 bits.
struct RowLayout {
  std::uint64_t rowCount = 0;
  bool topDown = false;          // the first stored row is the top of the picture
  std::uint64_t stride = 0;      // bytes from one stored row to the next
  std::uint64_t pixelBytes = 0;  // bytes of a row that hold pixels; the rest is padding
};

RowLayout rowLayout(const BmpPicture& picture);
std::uint64_t rowStride(const BmpPicture& picture);
// The depths the row walk draws; the header read refuses every other one.
bool isDrawableDepth(int bitsPerPixel);

// Reads the file header, the info header and the colour table from the start of `input` into
// `picture`, and checks everything the row walk depends on, including that the file holds every
// row it declares. On success `pixelDataOffset` is bfOffBits.
Failure readHeader(ByteReader& input, BmpPicture& picture, std::uint32_t& pixelDataOffset);

// Pixel i of a row packed at 1, 2 or 4 bits: the leftmost pixel sits in a byte's high bits.
template <unsigned Bits>
PixelValue packedPixel(const std::uint8_t* bytes, std::size_t i) {
  constexpr unsigned kPerByte = 8 / Bits;
  return (bytes[i / kPerByte] >> (8 - Bits * (i % kPerByte + 1))) & ((1u << Bits) - 1);
}

namespace detail {

// Pixels go to the sink a run of up to kPixelChunk at a time where the sink takes them so:
// `pixelAt(i)` decodes pixel i of the run straight from the read buffer, and the sink's loop
// inlines it, keeping its state in registers. Nothing is buffered on the way.
inline constexpr std::size_t kPixelChunk = 1024;

template <PixelSink Sink, class PixelAt>
void emit(Sink& sink, std::size_t count, PixelAt pixelAt) {
  if constexpr (requires { sink.putPixels(count, pixelAt); }) {
    sink.putPixels(count, pixelAt);
  } else {
    for (std::size_t i = 0; i < count; ++i) sink.putPixel(pixelAt(i));
  }
}

// 8, 24 and 32 bits: whole bytes per pixel, read as one little-endian value.
template <unsigned Bytes, PixelSink Sink>
bool walkWholeBytes(ByteReader& input, std::uint64_t width, Sink& sink) {
  while (width > 0) {
    const std::uint8_t* p = nullptr;
    const std::uint64_t count =
        std::min<std::uint64_t>({width, kPixelChunk, input.peek(p, Bytes) / Bytes});
    if (count == 0) return false;
    emit(sink, count, [p](std::size_t i) -> PixelValue {
      if constexpr (Bytes == 1) return p[i];
      if constexpr (Bytes == 3) return le32(p + 3 * i) & 0xFFFFFF;  // see ByteReader::kSlack
      if constexpr (Bytes == 4) return le32(p + 4 * i);
    });
    input.skip(count * Bytes);
    width -= count;
  }
  return true;
}

// 1, 2 and 4 bits: the low bits of a row's last byte that hold no pixel are padding.
template <unsigned Bits, PixelSink Sink>
bool walkPacked(ByteReader& input, std::uint64_t width, Sink& sink) {
  constexpr unsigned kPerByte = 8 / Bits;
  while (width > 0) {
    const std::uint8_t* p = nullptr;
    const std::uint64_t bytes = std::min<std::uint64_t>(
        {(width + kPerByte - 1) / kPerByte, kPixelChunk / kPerByte, input.peek(p, 1)});
    if (bytes == 0) return false;
    const std::uint64_t count = std::min<std::uint64_t>(width, bytes * kPerByte);
    // A sink may take the packed bytes themselves (the page writer does, for 1-bit pictures).
    if constexpr (requires { sink.template putPacked<Bits>(count, p); }) {
      sink.template putPacked<Bits>(count, p);
    } else {
      emit(sink, count, [p](std::size_t i) { return packedPixel<Bits>(p, i); });
    }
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
      return walkPacked<1>(input, width, sink);
    case 2:
      return walkPacked<2>(input, width, sink);
    case 4:
      return walkPacked<4>(input, width, sink);
    case 8:
      return walkWholeBytes<1>(input, width, sink);
    case 24:
      return walkWholeBytes<3>(input, width, sink);
    default:
      return walkWholeBytes<4>(input, width, sink);
  }
}

Failure readFailure(const ByteReader& input);

}  // namespace detail

// Feeds the rows to `sink` from the top of the picture down, each pixel left to right. Expects a
// picture that readHeader accepted.
template <PixelSink Sink>
Failure walkRows(ByteReader& input, const BmpPicture& picture, std::uint32_t pixelDataOffset,
                 Sink& sink) {
  if (!isDrawableDepth(picture.bitsPerPixel)) return {};
  const RowLayout layout = rowLayout(picture);
  for (std::uint64_t i = 0; i < layout.rowCount; ++i) {
    // Bottom-up is the usual layout: the top row is the last one stored.
    const std::uint64_t stored = layout.topDown ? i : layout.rowCount - 1 - i;
    sink.beginRow();
    input.seek(pixelDataOffset + stored * layout.stride, layout.pixelBytes);
    if (!detail::walkRow(input, picture, sink)) return detail::readFailure(input);
  }
  return {};
}

}  // namespace quorvel
