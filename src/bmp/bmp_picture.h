// The picture record and the header reader that fills it.
#pragma once

#include <array>
#include <cstdint>

#include "bmp/byte_reader.h"
#include "core/failure.h"

namespace quorvel {

// How the rows are stored: as plain pixels, run-length encoded (8 or 4 bits), or as 16- or 32-bit
// words whose colour channels the masks give.
enum class Encoding : std::uint8_t { Plain, Rle8, Rle4, BitFields };

// Which pictures the reader takes. Classic: uncompressed 1, 2, 4, 8, 24 and 32 bits, the first two
// bytes never examined. Every: RLE8, RLE4 and bit fields (16-bit pictures included) too, and a
// file that does not start with "BM" is no BMP picture.
enum class Formats : std::uint8_t { Classic, Every };

struct BmpPicture {
  std::int16_t bitsPerPixel = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;  // as stored: negative for a top-down picture
  // Entry i is colour-table entry i as one little-endian word (blue, green, red, reserved);
  // entries the file does not supply stay 0.
  std::array<std::uint32_t, 256> palette{};
  std::int32_t fileSize = 0;  // what bfSize states, never checked against the real size
  Encoding encoding = Encoding::Plain;
  std::array<std::uint32_t, 3> masks{};  // bit fields: red, green, blue
};

// Reads the file header, the info header and the colour table from the start of `input` into
// `picture`, and checks everything the row walk depends on, including that the file holds every
// row it declares. On success `pixelDataOffset` is bfOffBits.
Failure readHeader(ByteReader& input, BmpPicture& picture, std::uint32_t& pixelDataOffset,
                   Formats formats = Formats::Classic);

}  // namespace quorvel
