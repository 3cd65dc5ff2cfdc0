#include "bmp/bmp_picture.h"

#include <algorithm>
#include <limits>

#include "bmp/rle.h"
#include "pixels/colour_masks.h"
#include "pixels/pixel_run.h"

namespace quorvel {

namespace {

constexpr std::uint64_t kFileHeaderSize = 14;
constexpr std::uint32_t kCoreHeaderSize = 12;  // OS/2 1.x BITMAPCOREHEADER
constexpr std::uint32_t kInfoHeaderSize = 40;  // BITMAPINFOHEADER; V4 and V5 extend it

constexpr std::uint32_t kBitFields = 3;       // BI_BITFIELDS
constexpr std::uint32_t kAlphaBitFields = 6;  // BI_ALPHABITFIELDS: an alpha mask follows

// What the later stages need from the info header.
struct InfoHeader {
  std::uint32_t size = 0;         // biSize
  std::uint32_t colourCount = 0;  // biClrUsed; 0 means "as many as the depth allows"
  std::uint32_t compression = 0;
  bool core = false;
};

Failure readFileHeader(ByteReader& input, BmpPicture& picture, std::uint32_t& pixelDataOffset,
                       Formats formats) {
  // The classic reader never examines the "BM" signature or the reserved words: files that get
  // them wrong are read the same way.
  const std::uint8_t* signature = input.take(2);
  if (formats == Formats::Every && signature != nullptr &&
      (signature[0] != 'B' || signature[1] != 'M')) {
    return fail(FailureKind::NotBmp);
  }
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

// Which encoding a compression value means for the depth, in the option command line; false when
// the program does not read it (JPEG or PNG inside a BMP, OS/2 Huffman or RLE24, a mismatch).
bool encodingOf(std::uint32_t compression, std::int16_t bits, Encoding& encoding) {
  if (compression == 1 && bits == 8) {
    encoding = Encoding::Rle8;
  } else if (compression == 2 && bits == 4) {
    encoding = Encoding::Rle4;
  } else if ((compression == kBitFields || compression == kAlphaBitFields) &&
             (bits == 16 || bits == 32)) {
    encoding = Encoding::BitFields;
  } else {
    return false;
  }
  return true;
}

Failure readInfoHeader(ByteReader& input, BmpPicture& picture, InfoHeader& info, Formats formats) {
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
  info.compression = compression;
  // In the classic reader bit-field masks (BI_BITFIELDS) count as compression too.
  if (compression != 0 && (formats == Formats::Classic ||
                           !encodingOf(compression, picture.bitsPerPixel, picture.encoding))) {
    return fail(FailureKind::Compressed, compression);
  }
  // 16-bit pictures without bit fields are read through the X1R5G5B5 masks.
  if (formats == Formats::Every && compression == 0 && picture.bitsPerPixel == 16) {
    picture.encoding = Encoding::BitFields;
  }

  input.drop(12);  // image size and resolution
  info.colourCount = input.u32();
  input.drop(4);  // important colours
  return input.failure();
}

// The masks follow the 40 bytes of BITMAPINFOHEADER, inside the larger headers and after it
// otherwise: at offset 54 either way. 16-bit pictures without bit fields are X1R5G5B5. Returns
// the end of the masks in the file.
Failure readMasks(ByteReader& input, BmpPicture& picture, const InfoHeader& info,
                  std::uint64_t& masksEnd) {
  masksEnd = 0;
  if (info.compression != kBitFields && info.compression != kAlphaBitFields) {
    picture.masks = kMasks555;
  } else {
    input.seek(kFileHeaderSize + kInfoHeaderSize);
    std::array<std::uint32_t, 4> masks{input.u32(), input.u32(), input.u32(), 0};
    if (info.compression == kAlphaBitFields) masks[3] = input.u32();
    if (!input.ok()) return input.failure();
    masksEnd = input.offset();
    if (!masksDrawable(masks, static_cast<unsigned>(picture.bitsPerPixel))) {
      return badMasks(masks);
    }
    picture.masks = {masks[0], masks[1], masks[2]};
  }
  // The same as a plain 32-bit picture, which has a faster path.
  if (picture.bitsPerPixel == 32 && picture.masks == kMasks888) picture.encoding = Encoding::Plain;
  return {};
}

Failure checkPicture(const BmpPicture& picture) {
  // 16 bits are drawn through bit fields only; they are none of the plain depths.
  const bool bitFields = picture.encoding == Encoding::BitFields;
  if (picture.bitsPerPixel == 16 && !bitFields) return fail(FailureKind::SixteenBit);
  if (!bitFields && !isRunDepth(picture.bitsPerPixel)) {
    return fail(FailureKind::UnsupportedDepth, picture.bitsPerPixel);
  }
  // Rows of no pixels take no bytes, so a zero width would let a tiny file claim 2^31 rows and
  // a page of gigabytes; an empty picture (no rows) is harmless.
  if (picture.width < 0 || (picture.width == 0 && picture.height != 0) ||
      picture.height == std::numeric_limits<std::int32_t>::min()) {
    return invalidSize(picture.width, picture.height);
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

// RLE data is bottom-up, and a tiny file must not make a huge page: no code sets more than 255
// pixels per two bytes, so a picture with more than 256 pixels per byte of its data is mostly
// unset. The codes must reach the end of the bitmap; on the way, the rows' starts are noted.
Failure checkRleData(ByteReader& input, const BmpPicture& picture, std::uint32_t pixelDataOffset,
                     RleRowStarts& starts) {
  if (picture.height < 0) return fail(FailureKind::TopDownRle, picture.height);
  const std::uint64_t rows = static_cast<std::uint64_t>(picture.height);
  const std::uint64_t pixels = std::uint64_t{static_cast<std::uint32_t>(picture.width)} * rows;
  // No encoder needs more than a code of two bytes a pixel, one line end a row and the end of
  // the bitmap: a stream is read no further than that (2^31 x 2^31 pixels cannot overflow it).
  input.endsAt(pixelDataOffset + 2 * (pixels + rows) + 2);
  if (!input.holds(pixelDataOffset + pixels / 256 + (pixels % 256 != 0 ? 1 : 0))) {
    return invalidSize(picture.width, picture.height);
  }
  if (pixels == 0) return {};
  return noteRleRowStarts(input, picture.encoding == Encoding::Rle4, pixelDataOffset, rows, starts);
}

Failure checkRowsPresent(ByteReader& input, const BmpPicture& picture,
                         std::uint32_t pixelDataOffset) {
  const RowLayout layout = rowLayout(picture);
  if (layout.rowCount == 0 || layout.pixelBytes == 0) return {};
  // The last row's padding may be missing: only the bytes that hold pixels must be there.
  std::uint64_t end = 0;
  if (__builtin_mul_overflow(layout.rowCount - 1, layout.stride, &end) ||
      __builtin_add_overflow(end, pixelDataOffset, &end) ||
      __builtin_add_overflow(end, layout.pixelBytes, &end)) {
    return fail(FailureKind::Truncated);
  }
  input.endsAt(end);
  if (!input.holds(end)) return fail(FailureKind::Truncated);
  return {};
}

}  // namespace

RowLayout rowLayout(const BmpPicture& picture) {
  RowLayout layout;
  layout.topDown = picture.height < 0;
  layout.rowCount = layout.topDown ? 0 - static_cast<std::uint64_t>(picture.height)
                                   : static_cast<std::uint64_t>(picture.height);
  const std::uint64_t bits = picture.bitsPerPixel > 0
                                 ? static_cast<std::uint64_t>(picture.bitsPerPixel) *
                                       static_cast<std::uint32_t>(picture.width)
                                 : 0;
  // Rows are padded to a multiple of four bytes.
  layout.stride = (bits + 31) / 32 * 4;
  layout.pixelBytes = (bits + 7) / 8;
  return layout;
}

ImageInfo imageInfoOf(const BmpPicture& picture) {
  ImageInfo info;
  const RowLayout layout = rowLayout(picture);
  info.width = static_cast<std::uint32_t>(picture.width);
  info.rows = layout.rowCount;
  info.order = layout.topDown ? RowOrder::TopDown : RowOrder::BottomUp;
  info.bits = static_cast<unsigned>(std::max<std::int16_t>(picture.bitsPerPixel, 0));
  switch (picture.encoding) {
    case Encoding::Rle8:
    case Encoding::Rle4:
      info.kind = PixelKind::Indexed;
      info.bits = 8;
      break;
    case Encoding::BitFields:
      info.kind = PixelKind::Masked;
      info.masks = picture.masks;
      break;
    case Encoding::Plain:
      info.kind = picture.bitsPerPixel > 8 ? PixelKind::Direct : PixelKind::Indexed;
      break;
  }
  if (info.kind == PixelKind::Indexed) info.palette = picture.palette;
  return info;
}

PictureFacts factsOf(const BmpPicture& picture) {
  return {picture.fileSize, picture.width, picture.height, picture.bitsPerPixel};
}

Failure readHeader(ByteReader& input, BmpPicture& picture, std::uint32_t& pixelDataOffset,
                   Formats formats, RleRowStarts* rleStarts) {
  InfoHeader info;
  if (Failure f = readFileHeader(input, picture, pixelDataOffset, formats)) return f;
  if (Failure f = readInfoHeader(input, picture, info, formats)) return f;
  std::uint64_t headersEnd = kFileHeaderSize + info.size;
  if (picture.encoding == Encoding::BitFields) {
    std::uint64_t masksEnd = 0;
    if (Failure f = readMasks(input, picture, info, masksEnd)) return f;
    headersEnd = std::max(headersEnd, masksEnd);
  }
  // Rows that start inside the headers would draw the headers themselves.
  if (pixelDataOffset < headersEnd) return fail(FailureKind::PixelsInsideHeaders, pixelDataOffset);
  if (Failure f = checkPicture(picture)) return f;
  if (Failure f = readColourTable(input, picture, info)) return f;
  if (picture.encoding == Encoding::Rle8 || picture.encoding == Encoding::Rle4) {
    RleRowStarts unused;
    return checkRleData(input, picture, pixelDataOffset,
                        rleStarts != nullptr ? *rleStarts : unused);
  }
  return checkRowsPresent(input, picture, pixelDataOffset);
}

}  // namespace quorvel
