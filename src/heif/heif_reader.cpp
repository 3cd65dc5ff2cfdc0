/*
 * Decodes the primary image of a HEIF file through libheif and gives it out one row at a time. The
 * work is done in readHeader: it takes the file into memory, opens a context on it, gathers size,
 * depth, alpha and colour, passes these to describe and hold, and only then decodes to interleaved
 * RGB or RGBA. samples_ then points into the decoded picture, so decodeRow needs a readHeader that
 * succeeded and has only the next row to convert. The context and the decoded picture last until
 * the destructor; the handle, options and nclx profile are released when their scopes end.
 */
#include "heif/heif_reader.h"

#include <libheif/heif.h>

#include <algorithm>
#include <climits>
#include <mutex>
#include <new>
#include <string>

namespace quorvel {

namespace {

struct HandleRelease {
  void operator()(heif_image_handle* handle) const { heif_image_handle_release(handle); }
};
struct OptionsFree {
  void operator()(heif_decoding_options* options) const { heif_decoding_options_free(options); }
};
struct NclxFree {
  void operator()(heif_color_profile_nclx* nclx) const { heif_nclx_color_profile_free(nclx); }
};

}  // namespace

HeifReader::HeifReader(ByteSource& source, std::uint32_t background, std::uint64_t mostPixels)
    : PictureReader(SignatureKind::Heif, source, mostPixels), background_(background) {}

// Both pointers start null, so a reader whose readHeader stopped early is destroyed correctly too.
// The body runs before the members go, so the context is freed while file_, which it reads from,
// still exists.
HeifReader::~HeifReader() {
  if (decoded_ != nullptr) heif_image_release(decoded_);
  if (context_ != nullptr) heif_context_free(context_);
}

Failure HeifReader::failed(int code, int subcode, const char* message) const {
  switch (code) {
    case heif_error_Memory_allocation_error:
      // A limit the library set itself is a refusal of this picture; any other allocation error
      // means memory ran out, and is thrown.
      if (subcode == heif_suberror_Security_limit_exceeded) {
        return tooLargeFailure(format_, image().width, image().rows, message);
      }
      throw std::bad_alloc();
    case heif_error_Unsupported_filetype:
    case heif_error_Unsupported_feature:
    case heif_error_Plugin_loading_error:
      return unsupported(message);
    default:
      return damaged(message);
  }
}

Failure HeifReader::readHeader() {
  // The library loads its decoders once, for every thread.
  static std::once_flag started;
  std::call_once(started, [] { heif_init(nullptr); });
  // Its boxes lie anywhere in the file, the picture's data after them or before: it is read whole.
  if (Failure f = readWhole(file_)) return f;
  context_ = heif_context_alloc();
  if (context_ == nullptr) throw std::bad_alloc();
  // Before it reads a box: no side longer than a picture may have pixels.
  heif_context_set_maximum_image_size_limit(
      context_, static_cast<int>(std::min<std::uint64_t>(mostPixels_, INT_MAX)));
  // The context keeps pointing into file_, which must not be resized or reassigned while context_
  // lives.
  heif_error error =
      heif_context_read_from_memory_without_copy(context_, file_.data(), file_.size(), nullptr);
  if (error.code != heif_error_Ok) return failed(error.code, error.subcode, error.message);
  heif_image_handle* opened = nullptr;
  error = heif_context_get_primary_image_handle(context_, &opened);
  if (error.code != heif_error_Ok) return failed(error.code, error.subcode, error.message);
  const std::unique_ptr<heif_image_handle, HandleRelease> handle(opened);

  // The size after the file's rotation and crop, as the decoded picture has it.
  const int width = heif_image_handle_get_width(handle.get());
  const int height = heif_image_handle_get_height(handle.get());
  if (width <= 0 || height <= 0) return damaged("its picture has no pixels");
  width_ = static_cast<std::uint32_t>(width);
  const bool alpha = heif_image_handle_has_alpha_channel(handle.get()) != 0;
  const int bits = heif_image_handle_get_luma_bits_per_pixel(handle.get());
  // The library gives -1 where the depth is unknown, which this refuses as well.
  if (bits <= 0 || bits > 16)
    return unsupported("it has " + std::to_string(bits) + " bits a sample");
  samples_.channels = alpha ? 4 : 3;
  samples_.bits = static_cast<unsigned>(bits);
  samples_.premultiplied = alpha && heif_image_handle_is_premultiplied_alpha(handle.get()) != 0;
  bitsPerPixel_ = std::int64_t{bits} * samples_.channels;
  const int images = heif_context_get_number_of_top_level_images(context_);
  // The primary image is not counted: 3 top-level images give 2. The test also keeps 0 images from
  // wrapping to a huge unsigned count.
  framesNotDrawn_.count = images > 1 ? static_cast<std::uint64_t>(images - 1) : 0;
  framesNotDrawn_.images = true;

  switch (heif_image_handle_get_color_profile_type(handle.get())) {
    case heif_color_profile_type_prof:
    case heif_color_profile_type_rICC: {
      std::vector<std::uint8_t> profile(heif_image_handle_get_raw_color_profile_size(handle.get()));
      error = heif_image_handle_get_raw_color_profile(handle.get(), profile.data());
      if (error.code == heif_error_Ok) {
        adoptProfile(profile, StoredColours::Rgb);
      } else {
        // An unreadable profile is only noted; the picture is still decoded.
        colourNote_ = ColourNote::ProfileDamaged;
      }
      break;
    }
    case heif_color_profile_type_nclx: {
      heif_color_profile_nclx* read = nullptr;
      error = heif_image_handle_get_nclx_color_profile(handle.get(), &read);
      const std::unique_ptr<heif_color_profile_nclx, NclxFree> nclx(read);
      if (error.code == heif_error_Ok && nclx) {
        adoptCodePoints({static_cast<unsigned>(nclx->color_primaries),
                         static_cast<unsigned>(nclx->transfer_characteristics)});
      }
      break;
    }
    default:
      break;
  }

  if (Failure f = describe(width_, static_cast<std::uint64_t>(height), heldForm(samples_),
                           Orientation::Upright)) {
    return f;
  }
  // What the library holds as it decodes, counted before it does: its planes of each channel at
  // full size (the worst, 4:4:4), and the interleaved picture it makes of them.
  const std::uint64_t sampleBytes = bits > 8 ? 2 : 1;
  const std::uint64_t pixels = std::uint64_t{width_} * static_cast<std::uint64_t>(height);
  // For example, 4000 by 3000 at 10 bits with alpha is 12,000,000 pixels of 4 channels and 2
  // bytes, 96,000,000 bytes, doubled to 192,000,000.
  if (Failure f = hold(width_, static_cast<std::uint64_t>(height),
                       2 * pixels * samples_.channels * sampleBytes)) {
    return f;
  }
  const std::unique_ptr<heif_decoding_options, OptionsFree> options(heif_decoding_options_alloc());
  if (!options) throw std::bad_alloc();
  // This must agree with samples_.channels and sampleBytes: above 8 bits each sample is a 16-bit
  // little-endian word.
  const heif_chroma chroma =
      bits > 8 ? (alpha ? heif_chroma_interleaved_RRGGBBAA_LE : heif_chroma_interleaved_RRGGBB_LE)
               : (alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB);
  heif_image* decoded = nullptr;
  error = heif_decode_image(handle.get(), &decoded, heif_colorspace_RGB, chroma, options.get());
  // Kept before the error is looked at, so that the destructor releases whatever the call handed
  // back.
  decoded_ = decoded;
  if (error.code != heif_error_Ok) return failed(error.code, error.subcode, error.message);
  int stride = 0;
  samples_.data = heif_image_get_plane_readonly(decoded_, heif_channel_interleaved, &stride);
  // Rows are later read by width_ and stride, so a smaller plane would be read past its end.
  if (samples_.data == nullptr || stride <= 0 ||
      heif_image_get_width(decoded_, heif_channel_interleaved) != width ||
      heif_image_get_height(decoded_, heif_channel_interleaved) != height) {
    return damaged("its decoded picture is not of the size it gives");
  }
  samples_.stride = static_cast<std::size_t>(stride);
  // The library gives the depth it decoded to, which is the one to reduce from.
  const int range = heif_image_get_bits_per_pixel_range(decoded_, heif_channel_interleaved);
  // A range outside 9 to 16 leaves the depth the file gave.
  if (bits > 8 && range > 8 && range <= 16) samples_.bits = static_cast<unsigned>(range);
  return {};
}

Failure HeifReader::decodeRow(const std::uint8_t*& row) {
  // The increment comes after the use, so the first call converts row 0 and each later call the
  // row below.
  heldRow(samples_, nextRow_++, width_, colour_, background_, converted_, row);
  return {};
}

}  // namespace quorvel
