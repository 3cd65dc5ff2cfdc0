// The picture record and the header reader that fills it.
#pragma once

#include <array>
#include <cstdint>

#include "bmp/byte_reader.h"
#include "core/failure.h"

namespace quorvel {

struct BmpPicture {
  std::int16_t bitsPerPixel = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;  // as stored: negative for a top-down picture
  // Entry i is colour-table entry i as one little-endian word (blue, green, red, reserved);
  // entries the file does not supply stay 0.
  std::array<std::uint32_t, 256> palette{};
  std::int32_t fileSize = 0;  // what bfSize states, never checked against the real size
};

// Reads the file header, the info header and the colour table from the start of `input` into
// `picture`, and checks everything the row walk depends on, including that the file holds every
// row it declares. On success `pixelDataOffset` is bfOffBits.
Failure readHeader(ByteReader& input, BmpPicture& picture, std::uint32_t& pixelDataOffset);

}  // namespace quorvel
