// The picture record, the header reader and the row walk.
#pragma once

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

namespace detail {

template <PixelSink Sink>
bool walkPackedRow(ByteReader& input, std::uint32_t width, unsigned bits, Sink& sink) {
  const unsigned perByte = 8 / bits;
  const unsigned mask = (1u << bits) - 1;
  std::uint32_t x = 0;
  while (x < width) {
    const std::uint8_t* byte = input.take(1);
    if (byte == nullptr) return false;
    // The leftmost pixel sits in the byte's high bits; a short last byte's low bits are padding.
    for (unsigned k = 0; k < perByte && x < width; ++k, ++x) {
      sink.putPixel((*byte >> (8 - bits * (k + 1))) & mask);
    }
  }
  return true;
}

template <PixelSink Sink>
bool walkRow(ByteReader& input, const BmpPicture& picture, Sink& sink) {
  const auto width = static_cast<std::uint32_t>(picture.width);
  switch (picture.bitsPerPixel) {
    case 32:
      for (std::uint32_t x = 0; x < width; ++x) {
        const std::uint8_t* p = input.take(4);
        if (p == nullptr) return false;
        sink.putPixel(le32(p));
      }
      return true;
    case 24:
      for (std::uint32_t x = 0; x < width; ++x) {
        const std::uint8_t* p = input.take(3);
        if (p == nullptr) return false;
        sink.putPixel(p[0] | (p[1] << 8) | (static_cast<PixelValue>(p[2]) << 16));
      }
      return true;
    default:
      return walkPackedRow(input, width, static_cast<unsigned>(picture.bitsPerPixel), sink);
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
