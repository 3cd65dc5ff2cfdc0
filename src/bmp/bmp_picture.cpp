#include "bmp/bmp_picture.h"

#include <algorithm>
#include <limits>

#include "bmp/pixel_sink.h"
#include "bmp/row_walk.h"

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
  input.drop(2);
  const std::uint32_t fileSize = input.u32();
  input.drop(4);
  pixelDataOffset = input.u32();
  if (!input.ok()) return input.failure();
  picture.fileSize = static_cast<std::int32_t>(fileSize);
  return {};
}

Failure readCoreHeader(ByteReader& input, BmpPicture& picture) {
  const std::uint16_t width = input.u16();
  const std::uint16_t height = input.u16();
  input.drop(2);  // planes
  const std::uint16_t bitCount = input.u16();
  if (!input.ok()) return input.failure();
  picture.width = width;
  picture.height = height;  // unsigned in this layout: never top-down
  picture.bitsPerPixel = static_cast<std::int16_t>(bitCount);
  return {};
}

Failure readInfoHeader(ByteReader& input, BmpPicture& picture, InfoHeader& info) {
  info.size = input.u32();
  if (!input.ok()) return input.failure();
  if (info.size == kCoreHeaderSize) {
    info.core = true;
    return readCoreHeader(input, picture);
  }
  if (info.size < kInfoHeaderSize) return fail(FailureKind::UnsupportedHeaderSize, info.size);

  const std::uint32_t width = input.u32();
  const std::uint32_t height = input.u32();
  input.drop(2);  // planes
  const std::uint16_t bitCount = input.u16();
  const std::uint32_t compression = input.u32();
  if (!input.ok()) return input.failure();
  picture.width = static_cast<std::int32_t>(width);
  picture.height = static_cast<std::int32_t>(height);
  picture.bitsPerPixel = static_cast<std::int16_t>(bitCount);
  // Bit-field masks (BI_BITFIELDS) count as compression too.
  if (compression != 0) return fail(FailureKind::Compressed, compression);

  input.drop(12);  // image size and resolution
  info.colourCount = input.u32();
  input.drop(4);  // important colours
  return input.failure();
}

Failure checkPicture(const BmpPicture& picture) {
  if (picture.bitsPerPixel == 16) return fail(FailureKind::SixteenBit);
  if (!isRunDepth(picture.bitsPerPixel)) {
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
    if (entry == nullptr) return input.failure();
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
