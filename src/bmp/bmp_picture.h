// The picture record and the header reader that fills it.
#pragma once

#include <array>
#include <cstdint>

#include "bmp/rle.h"
#include "core/byte_reader.h"
#include "core/failure.h"
#include "core/settings.h"
#include "pixels/image_info.h"

namespace quorvel {

// How the rows are stored: as plain pixels, run-length encoded (8 or 4 bits), or as 16- or 32-bit
// words whose colour channels the masks give.
enum class Encoding : std::uint8_t { Plain, Rle8, Rle4, BitFields };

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

// Where the stored rows lie, worked out from the record in 64 bits.
struct RowLayout {
  std::uint64_t rowCount = 0;
  bool topDown = false;          // the first stored row is the top of the picture
  std::uint64_t stride = 0;      // bytes from one stored row to the next
  std::uint64_t pixelBytes = 0;  // bytes of a row that hold pixels; the rest is padding

  // Where row i from the top of the picture starts. Bottom-up is the usual layout: the top row is
  // the last one stored.
  std::uint64_t rowStart(std::uint64_t pixelDataOffset, std::uint64_t i) const {
    return pixelDataOffset + (topDown ? i : rowCount - 1 - i) * stride;
  }
};

RowLayout rowLayout(const BmpPicture& picture);

// The picture as the row walk hands it on: RLE rows come as 8-bit indices, bit fields as masked
// words, and the palette's entries are already 0xRRGGBB in their low 24 bits.
ImageInfo imageInfoOf(const BmpPicture& picture);
// What the page states about the file: its header's own values.
PictureFacts factsOf(const BmpPicture& picture);

// Reads the file header, the info header and the colour table from the start of `input` into
// `picture`, and checks everything the row walk depends on, including that the file holds every
// row it declares. On success `pixelDataOffset` is bfOffBits, and for an RLE picture
// `rleStarts`, when given, says where its rows start.
Failure readHeader(ByteReader& input, BmpPicture& picture, std::uint32_t& pixelDataOffset,
                   Formats formats = Formats::Classic, RleRowStarts* rleStarts = nullptr);

}  // namespace quorvel
