#include "png/png_reader.h"

#include <spng.h>

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "pixels/exif_orientation.h"
#include "pixels/shown_colour.h"

namespace quorvel {

namespace {

// Limits set before the library allocates anything: no PNG row wider than this fits a row
// buffer sensibly (8 Mi pixels of 16-bit RGBA are 64 MiB), and no chunk the page needs is larger
// than 16 MiB (the text and profile chunks it skips are limited with it).
constexpr std::uint32_t kMostWidth = std::uint32_t{1} << 23;
constexpr std::uint32_t kMostHeight = 0x7FFFFFFF;
constexpr std::size_t kMostChunkBytes = std::size_t{16} * 1024 * 1024;
constexpr std::size_t kMostChunkCache = std::size_t{64} * 1024 * 1024;

enum ColourType : unsigned {
  kGrey = 0,
  kColour = 2,
  kIndexed = 3,
  kGreyAlpha = 4,
  kColourAlpha = 6
};

// Whether any of the library's allocations has failed. It says so itself for most, but a failed
// allocation inside zlib (the inflate window, made on the first IDAT) comes back as a damaged
// stream: its allocations go through these, which remember, for the thread's own picture.
thread_local bool allocationFailed = false;

void* remembered(void* block) {
  if (block == nullptr) allocationFailed = true;
  return block;
}
void* allocate(std::size_t size) {
  return remembered(std::malloc(size));
}
void* reallocate(void* block, std::size_t size) {
  return remembered(std::realloc(block, size));
}
void* allocateZeroed(std::size_t count, std::size_t size) {
  return remembered(std::calloc(count, size));
}

// The library's words, but for a file that ends early, which it calls the end of a stream.
std::string reasonOf(int error) {
  // Memory that runs out is the run's failure, not the picture's.
  if (error == SPNG_EMEM || allocationFailed) throw std::bad_alloc();
  if (error == SPNG_IO_EOF) return "the file ends before the picture does";
  return spng_strerror(error);
}

// A chunk that may be missing: fine when it is there or not, else the error.
bool chunkFailed(int error) {
  return error != 0 && error != SPNG_ECHUNKAVAIL;
}

int readFromSource(spng_ctx* /*ctx*/, void* user, void* into, std::size_t length) {
  auto* cursor = static_cast<SourceCursor*>(user);
  if (cursor->readAll(static_cast<std::uint8_t*>(into), length)) return 0;
  return cursor->failed() ? SPNG_IO_ERROR : SPNG_IO_EOF;
}

unsigned channelsOf(unsigned colourType) {
  switch (colourType) {
    case kColour:
      return 3;
    case kGreyAlpha:
      return 2;
    case kColourAlpha:
      return 4;
    default:
      return 1;
  }
}

std::uint16_t sample16(const std::uint8_t* at) {
  std::uint16_t v = 0;
  std::memcpy(&v, at, 2);  // host order, as SPNG_FMT_PNG writes it
  return v;
}

}  // namespace

void PngReader::ContextFree::operator()(spng_ctx* ctx) const {
  spng_ctx_free(ctx);
}

PngReader::PngReader(ByteSource& source, std::uint32_t background, std::uint64_t mostPixels)
    : PictureReader(SignatureKind::Png, source, mostPixels), background_(background) {}

PngReader::~PngReader() = default;

std::uint32_t PngReader::shown(std::uint32_t colour, std::uint32_t alpha) const {
  return composite(colour, alpha, background_);
}

Failure PngReader::readHeader() {
  // A stream is read as far as the library reads; the picture says where it ends.
  spng_alloc allocator{allocate, reallocate, allocateZeroed, std::free};
  allocationFailed = false;
  ctx_.reset(spng_ctx_new2(&allocator, 0));
  if (!ctx_) throw std::bad_alloc();
  spng_ctx* ctx = ctx_.get();
  spng_set_image_limits(ctx, kMostWidth, kMostHeight);
  spng_set_chunk_limits(ctx, kMostChunkBytes, kMostChunkCache);
  spng_set_png_stream(ctx, readFromSource, &cursor_);
  // The chunks before the picture's data are read as they come, the ones it skips too.
  cursor_.stopAfter(kMostPassedOver);
  spng_ihdr ihdr{};
  if (const int error = spng_get_ihdr(ctx, &ihdr)) return damaged(reasonOf(error));
  width_ = ihdr.width;
  height_ = ihdr.height;
  depth_ = ihdr.bit_depth;
  colourType_ = ihdr.color_type;
  interlaced_ = ihdr.interlace_method != 0;
  bitsPerPixel_ = std::int64_t{depth_} * channelsOf(colourType_);

  spng_trns trns{};
  const int trnsError = spng_get_trns(ctx, &trns);
  if (chunkFailed(trnsError)) return damaged(reasonOf(trnsError));
  const bool hasTrns = trnsError == 0;
  // A profile, unless an sRGB chunk says the colours are sRGB's.
  spng_iccp iccp{};
  const int iccpError = spng_get_iccp(ctx, &iccp);
  if (chunkFailed(iccpError)) return damaged(reasonOf(iccpError));
  std::uint8_t intent = 0;
  const int srgbError = spng_get_srgb(ctx, &intent);
  if (chunkFailed(srgbError)) return damaged(reasonOf(srgbError));
  if (iccpError == 0 && srgbError != 0) {
    const bool greyPicture = colourType_ == kGrey || colourType_ == kGreyAlpha;
    adoptProfile({reinterpret_cast<const std::uint8_t*>(iccp.profile), iccp.profile_len},
                 greyPicture ? StoredColours::Grey : StoredColours::Rgb);
  }
  RowForm form = RowForm::Shown;
  if (colourType_ == kIndexed || (colourType_ == kGrey && depth_ <= 8)) {
    // A number is an index or a sample of at most 8 bits: its colour comes from a table.
    form = depth_ == 1   ? RowForm::Index1
           : depth_ == 2 ? RowForm::Index2
           : depth_ == 4 ? RowForm::Index4
                         : RowForm::Index8;
    if (colourType_ == kIndexed) {
      spng_plte plte{};
      if (const int error = spng_get_plte(ctx, &plte)) {
        return damaged(reasonOf(error));
      }
      for (std::uint32_t i = 0; i < plte.n_entries && i < 256; ++i) {
        const spng_plte_entry& e = plte.entries[i];
        const std::uint32_t alpha = hasTrns && i < trns.n_type3_entries ? trns.type3_alpha[i] : 255;
        image_.palette[i] = shown(colour_.colour(rgb(e.red, e.green, e.blue)), alpha);
      }
    } else {
      const std::uint32_t levels = 1u << depth_;
      for (std::uint32_t v = 0; v < levels; ++v) {
        const bool transparent = hasTrns && trns.gray == v;
        image_.palette[v] = shown(colour_.grey(widenSample(v, depth_)), transparent ? 0 : 255);
      }
    }
  } else if (colourType_ == kColour && !hasTrns) {
    form = RowForm::Bgr24;
  } else if (hasTrns) {
    transparency_ = true;
    transparentGrey_ = trns.gray;
    transparentColour_ = {trns.red, trns.green, trns.blue};
  }

  Orientation orientation = Orientation::Upright;
  spng_exif exif{};
  const int exifError = spng_get_exif(ctx, &exif);
  if (chunkFailed(exifError)) return damaged(reasonOf(exifError));
  if (exifError == 0 && exif.data != nullptr) {
    orientation = exifOrientation(
        {reinterpret_cast<const std::uint8_t*>(exif.data), static_cast<std::size_t>(exif.length)});
  }
  if (Failure f = describe(width_, height_, form, orientation)) return f;

  std::size_t imageBytes = 0;
  if (const int error = spng_decoded_image_size(ctx, SPNG_FMT_PNG, &imageBytes)) {
    return damaged(reasonOf(error));
  }
  decodedRowBytes_ = height_ != 0 ? imageBytes / height_ : 0;
  cursor_.goOn();
  converted_.resize(rowBytes(form, width_));
  if (interlaced_) {
    // Adam7 passes fill the rows out of order: the library deinterlaces the whole picture.
    if (Failure f = hold(width_, height_, imageBytes)) return f;
    whole_.resize(imageBytes);
    if (const int error = spng_decode_image(ctx, whole_.bytes(), imageBytes, SPNG_FMT_PNG, 0)) {
      return damaged(reasonOf(error));
    }
    return {};
  }
  decoded_.resize(decodedRowBytes_);
  if (const int error = spng_decode_image(ctx, nullptr, 0, SPNG_FMT_PNG, SPNG_DECODE_PROGRESSIVE)) {
    return damaged(reasonOf(error));
  }
  return {};
}

Failure PngReader::decodeRow(const std::uint8_t*& row) {
  const std::uint8_t* decoded = nullptr;
  if (interlaced_) {
    decoded = whole_.bytes() + nextRow_ * decodedRowBytes_;
  } else {
    const int error = spng_decode_row(ctx_.get(), decoded_.bytes(), decodedRowBytes_);
    // The last row's call answers that the image has ended.
    if (error != 0 && !(error == SPNG_EOI && nextRow_ + 1 == height_)) {
      return damaged(reasonOf(error));
    }
    decoded = decoded_.bytes();
  }
  ++nextRow_;
  // The chunks after the rows, up to the end of the file: a stream's size is then the file's.
  // The last image data's checksum is read there too: a file damaged in any chunk is refused.
  if (nextRow_ == height_) {
    cursor_.stopAfter(kMostPassedOver);
    if (const int error = spng_decode_chunks(ctx_.get())) return damaged(reasonOf(error));
  }
  // Indices and grey samples of up to 8 bits are handed on as the library writes them.
  if (image_.kind == PixelKind::Indexed) {
    row = decoded;
    return {};
  }
  convertRow(decoded);
  row = converted_.bytes();
  return {};
}

void PngReader::convertRow(const std::uint8_t* decoded) {
  const unsigned bytes = depth_ == 16 ? 2 : 1;
  const std::size_t step = std::size_t{channelsOf(colourType_)} * bytes;
  const auto channel = [&](const std::uint8_t* pixel, std::size_t c) -> std::uint32_t {
    return bytes == 2 ? sample16(pixel + 2 * c) : pixel[c];
  };
  const auto eight = [&](std::uint32_t v) { return bytes == 2 ? reduce16(v) : v; };
  if (image_.kind == PixelKind::Direct) {
    std::uint8_t* out = converted_.bytes();
    for (std::size_t x = 0; x < width_; ++x) {
      const std::uint8_t* pixel = decoded + x * step;
      out[3 * x] = static_cast<std::uint8_t>(eight(channel(pixel, 2)));
      out[3 * x + 1] = static_cast<std::uint8_t>(eight(channel(pixel, 1)));
      out[3 * x + 2] = static_cast<std::uint8_t>(eight(channel(pixel, 0)));
    }
    if (colour_.applies()) colour_.bgr(out, width_);
    return;
  }
  // A profile's colours: each pixel's stored colour first, made sRGB all at once, then its
  // alpha laid over the page.
  const bool transformed = colour_.applies() && colourType_ != kGrey && colourType_ != kGreyAlpha;
  std::uint32_t* pairs = converted_.words();
  for (std::size_t x = 0; x < width_; ++x) {
    const std::uint8_t* pixel = decoded + x * step;
    std::uint32_t number = 0;
    std::uint32_t colour = 0;
    std::uint32_t alpha = 255;
    if (colourType_ == kGrey || colourType_ == kGreyAlpha) {
      const std::uint32_t v = channel(pixel, 0);
      number = v;
      colour = colour_.grey(eight(v));
      if (colourType_ == kGreyAlpha) alpha = eight(channel(pixel, 1));
      if (transparency_ && v == transparentGrey_) alpha = 0;
    } else {
      const std::uint32_t r = channel(pixel, 0);
      const std::uint32_t g = channel(pixel, 1);
      const std::uint32_t b = channel(pixel, 2);
      colour = rgb(eight(r), eight(g), eight(b));
      number = colour;
      if (colourType_ == kColourAlpha) alpha = eight(channel(pixel, 3));
      if (transparency_ && r == transparentColour_[0] && g == transparentColour_[1] &&
          b == transparentColour_[2]) {
        alpha = 0;
      }
    }
    pairs[2 * x] = number;
    pairs[2 * x + 1] = transformed ? alpha : shown(colour, alpha);
  }
  if (!transformed) return;
  colour_.words(pairs, width_, 2);
  for (std::size_t x = 0; x < width_; ++x) {
    pairs[2 * x + 1] = shown(pairs[2 * x], pairs[2 * x + 1]);
  }
}

}  // namespace quorvel
