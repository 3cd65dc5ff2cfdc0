#include "bmp/bmp_picture.h"

#include <algorithm>
#include <limits>

namespace quorvel {

namespace {

constexpr std::uint64_t kFileHeaderSize = 14;
constexpr std::uint32_t kCoreHeaderSize = 12;  // OS/2 1.x BITMAPCOREHEADER
constexpr std::uint32_t kInfoHeaderSize = 40;  // BITMAPINFOHEADER; V4 and V5 extend it

// What the colour-table stage needs from the info header.
struct InfoHeader {
  std::uint32_t size = 0;         // biSize
  std::uint32_t colourCount = 0;  // biClrUsed; 0 means "as many as the depth allows"
  bool core = false;
};

Failure readFileHeader(ByteReader& input, BmpPicture& picture, std::uint32_t& pixelDataOffset) {
  // The "BM" signature and the reserved words are not examined: files that get them wrong are
  // read the same way.
  std::uint8_t signature[2];
  std::uint32_t fileSize = 0;
  std::uint32_t reserved = 0;
  if (!input.readU8(signature[0]) || !input.readU8(signature[1]) || !input.readU32(fileSize) ||
      !input.readU32(reserved) || !input.readU32(pixelDataOffset)) {
    return detail::readFailure(input);
  }
  picture.fileSize = static_cast<std::int32_t>(fileSize);
  return {};
}

Failure readCoreHeader(ByteReader& input, BmpPicture& picture) {
  std::uint16_t width = 0;
  std::uint16_t height = 0;
  std::uint16_t planes = 0;
  std::uint16_t bitCount = 0;
  if (!input.readU16(width) || !input.readU16(height) || !input.readU16(planes) ||
      !input.readU16(bitCount)) {
    return detail::readFailure(input);
  }
  picture.width = width;
  picture.height = height;  // unsigned in this layout: never top-down
  picture.bitsPerPixel = static_cast<std::int16_t>(bitCount);
  return {};
}

Failure readInfoHeader(ByteReader& input, BmpPicture& picture, InfoHeader& info) {
  if (!input.readU32(info.size)) return detail::readFailure(input);
  if (info.size == kCoreHeaderSize) {
    info.core = true;
    return readCoreHeader(input, picture);
  }
  if (info.size < kInfoHeaderSize) return fail(FailureKind::UnsupportedHeaderSize, info.size);

  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint16_t planes = 0;
  std::uint16_t bitCount = 0;
  std::uint32_t compression = 0;
  if (!input.readU32(width) || !input.readU32(height) || !input.readU16(planes) ||
      !input.readU16(bitCount) || !input.readU32(compression)) {
    return detail::readFailure(input);
  }
  picture.width = static_cast<std::int32_t>(width);
  picture.height = static_cast<std::int32_t>(height);
  picture.bitsPerPixel = static_cast<std::int16_t>(bitCount);
  // Bit-field masks (BI_BITFIELDS) count as compression too.
  if (compression != 0) return fail(FailureKind::Compressed, compression);

  std::uint32_t imageSize = 0;
  std::uint32_t xPixelsPerMetre = 0;
  std::uint32_t yPixelsPerMetre = 0;
  std::uint32_t important = 0;
  if (!input.readU32(imageSize) || !input.readU32(xPixelsPerMetre) ||
      !input.readU32(yPixelsPerMetre) || !input.readU32(info.colourCount) ||
      !input.readU32(important)) {
    return detail::readFailure(input);
  }
  return {};
}

Failure checkPicture(const BmpPicture& picture) {
  if (picture.bitsPerPixel == 16) return fail(FailureKind::SixteenBit);
  if (!isDrawableDepth(picture.bitsPerPixel)) {
    return fail(FailureKind::UnsupportedDepth, picture.bitsPerPixel);
  }
  // Rows of no pixels take no bytes, so a zero width would let a tiny file claim 2^31 rows and
  // a page of gigabytes; an empty picture (no rows) is harmless.
  if (picture.width < 0 || (picture.width == 0 && picture.height != 0) ||
      picture.height == std::numeric_limits<std::int32_t>::min()) {
    return fail(FailureKind::InvalidSize, picture.width, picture.height);
  }
  return {};
}

Failure readColourTable(ByteReader& input, BmpPicture& picture, const InfoHeader& info) {
  if (picture.bitsPerPixel > 8) return {};
  const std::uint32_t entries = 1u << picture.bitsPerPixel;
  // biClrUsed can claim more entries than the depth can index; the rest are never used.
  const std::uint32_t count =
      info.core || info.colourCount == 0 ? entries : std::min(info.colourCount, entries);
  // OS/2 1.x colour tables have no reserved byte.
  const std::size_t entrySize = info.core ? 3 : 4;
  input.seek(kFileHeaderSize + info.size, count * entrySize);
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint8_t* entry = input.take(entrySize);
    if (entry == nullptr) return detail::readFailure(input);
    picture.palette[i] = info.core ? entry[0] | (entry[1] << 8) | (entry[2] << 16) : le32(entry);
  }
  return {};
}

Failure checkRowsPresent(const ByteReader& input, const BmpPicture& picture,
                         std::uint32_t pixelDataOffset) {
  const RowLayout layout = rowLayout(picture);
  if (layout.rowCount == 0 || layout.pixelBytes == 0) return {};
  // The last row's padding may be missing: only the bytes that hold pixels must be there.
  std::uint64_t end = 0;
  if (__builtin_mul_overflow(layout.rowCount - 1, layout.stride, &end) ||
      __builtin_add_overflow(end, pixelDataOffset, &end) ||
      __builtin_add_overflow(end, layout.pixelBytes, &end) || end > input.fileSize()) {
    return fail(FailureKind::Truncated);
  }
  return {};
}

}  // namespace

namespace detail {

Failure readFailure(const ByteReader& input) {
  return fail(input.status() == ReadStatus::ReadError ? FailureKind::CannotOpen
                                                      : FailureKind::Truncated);
}

}  // namespace detail

bool isDrawableDepth(int bitsPerPixel) {
  switch (bitsPerPixel) {
    case 1:
    case 2:
    case 4:
    case 8:
    case 24:
    case 32:
      return true;
    default:
      return false;
  }
}

RowLayout rowLayout(const BmpPicture& picture) {
  RowLayout layout;
  layout.topDown = picture.height < 0;
  layout.rowCount = layout.topDown ? 0 - static_cast<std::uint64_t>(picture.height)
                                   : static_cast<std::uint64_t>(picture.height);
  const std::uint64_t bits = picture.bitsPerPixel > 0
                                 ? static_cast<std::uint64_t>(picture.bitsPerPixel) *
                                       static_cast<std::uint32_t>(picture.width)
                                 : 0;
  layout.stride = (bits + 31) / 32 * 4;
  layout.pixelBytes = (bits + 7) / 8;
  return layout;
}

std::uint64_t rowStride(const BmpPicture& picture) {
  return rowLayout(picture).stride;
}

Failure readHeader(ByteReader& input, BmpPicture& picture, std::uint32_t& pixelDataOffset) {
  InfoHeader info;
  if (Failure f = readFileHeader(input, picture, pixelDataOffset)) return f;
  if (Failure f = readInfoHeader(input, picture, info)) return f;
  // Rows that start inside the headers would draw the headers themselves.
  if (pixelDataOffset < kFileHeaderSize + info.size) {
    return fail(FailureKind::PixelsInsideHeaders, pixelDataOffset);
  }
  if (Failure f = checkPicture(picture)) return f;
  if (Failure f = readColourTable(input, picture, info)) return f;
  return checkRowsPresent(input, picture, pixelDataOffset);
}

}  // namespace quorvel
