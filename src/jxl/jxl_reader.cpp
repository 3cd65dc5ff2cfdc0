#include "jxl/jxl_reader.h"

#include <jxl/decode.h>
#include <jxl/encode.h>
#include <jxl/thread_parallel_runner.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <thread>

namespace quorvel {

namespace {

// Each block the library allocates is preceded by its size, so that its release is counted too.
constexpr std::size_t kBlockHeader = alignof(std::max_align_t);

void* allocateFor(void* reader, std::size_t bytes) {
  return static_cast<JxlReader*>(reader)->allocateBlock(bytes);
}
void releaseFor(void* reader, void* block) {
  static_cast<JxlReader*>(reader)->freeBlock(block);
}

}  // namespace

JxlReader::JxlReader(ByteSource& source, std::uint32_t background, std::uint64_t mostPixels)
    : PictureReader(SignatureKind::Jxl, source, mostPixels), background_(background) {}

JxlReader::~JxlReader() {
  if (decoder_ != nullptr) JxlDecoderDestroy(decoder_);
  if (runner_ != nullptr) JxlThreadParallelRunnerDestroy(runner_);
}

void* JxlReader::allocateBlock(std::size_t bytes) {
  // The library's threads allocate too: the count is the reader's, under its lock.
  const std::lock_guard<std::mutex> counting(allocations_);
  if (bytes > budgetLeft() || hold(0, 0, bytes + kBlockHeader)) {
    outOfBudget_ = true;
    return nullptr;
  }
  auto* block = static_cast<unsigned char*>(std::malloc(bytes + kBlockHeader));
  if (block == nullptr) {
    PictureReader::release(bytes + kBlockHeader);
    return nullptr;
  }
  std::memcpy(block, &bytes, sizeof bytes);
  return block + kBlockHeader;
}

void JxlReader::freeBlock(void* block) {
  if (block == nullptr) return;
  unsigned char* start = static_cast<unsigned char*>(block) - kBlockHeader;
  std::size_t bytes = 0;
  std::memcpy(&bytes, start, sizeof bytes);
  std::free(start);
  const std::lock_guard<std::mutex> counting(allocations_);
  PictureReader::release(bytes + kBlockHeader);
}

Failure JxlReader::readHeader() {
  // A container's boxes may come in any order: the file is read whole.
  if (Failure f = readWhole(file_)) return f;
  const JxlMemoryManager memory = {this, allocateFor, releaseFor};
  decoder_ = JxlDecoderCreate(&memory);
  if (decoder_ == nullptr) throw std::bad_alloc();
  // As djxl decodes: on a thread a processor, each started by the library.
  runner_ = JxlThreadParallelRunnerCreate(
      nullptr, std::clamp<std::size_t>(std::thread::hardware_concurrency(), 1, 16));
  if (runner_ == nullptr) throw std::bad_alloc();
  if (JxlDecoderSetParallelRunner(decoder_, JxlThreadParallelRunner, runner_) != JXL_DEC_SUCCESS ||
      JxlDecoderSubscribeEvents(decoder_, JXL_DEC_BASIC_INFO | JXL_DEC_COLOR_ENCODING |
                                              JXL_DEC_FULL_IMAGE) != JXL_DEC_SUCCESS ||
      JxlDecoderSetInput(decoder_, file_.data(), file_.size()) != JXL_DEC_SUCCESS) {
    return unsupported("the library cannot be set up");
  }
  JxlDecoderCloseInput(decoder_);

  JxlBasicInfo info{};
  JxlPixelFormat format{};
  const auto failed = [&](const char* what) {
    if (outOfBudget_) return tooLarge(info.xsize, info.ysize, kHeldPictureBudget + 1);
    return damaged(what);
  };
  for (;;) {
    const JxlDecoderStatus status = JxlDecoderProcessInput(decoder_);
    switch (status) {
      case JXL_DEC_ERROR:
        return failed("the library finds it damaged or cut short");
      case JXL_DEC_NEED_MORE_INPUT:
        return failed("the file ends before the picture does");
      case JXL_DEC_BASIC_INFO: {
        if (JxlDecoderGetBasicInfo(decoder_, &info) != JXL_DEC_SUCCESS) {
          return failed("its header cannot be read");
        }
        if (info.xsize == 0 || info.ysize == 0) return damaged("its picture has no pixels");
        const bool sideways = info.orientation >= JXL_ORIENT_TRANSPOSE;
        width_ = sideways ? info.ysize : info.xsize;
        const std::uint32_t height = sideways ? info.xsize : info.ysize;
        const bool grey = info.num_color_channels == 1;
        const bool alpha = info.alpha_bits != 0;
        // Floating-point samples come as 16-bit ones; integer ones of more than 8 bits as 16
        // bits, which the depth then scales back to what they were stored as.
        const unsigned depth =
            info.exponent_bits_per_sample != 0 ? 16 : std::clamp(info.bits_per_sample, 1u, 16u);
        samples_.channels = (grey ? 1 : 3) + (alpha ? 1 : 0);
        samples_.bits = depth;
        samples_.premultiplied = alpha && info.alpha_premultiplied != 0;
        bitsPerPixel_ = std::int64_t{info.bits_per_sample} * samples_.channels;
        animated_ = info.have_animation != 0;
        format = {samples_.channels, depth > 8 ? JXL_TYPE_UINT16 : JXL_TYPE_UINT8,
                  JXL_NATIVE_ENDIAN, 0};
        // The library turns the picture upright as it decodes it.
        if (Failure f = describe(width_, height, heldForm(samples_), Orientation::Upright)) {
          return f;
        }
        break;
      }
      case JXL_DEC_COLOR_ENCODING: {
        // A picture coded in XYB is made sRGB by the library itself, but for HDR, which is
        // mapped as the other formats' is; one coded in its own colours comes in them, and its
        // profile says which.
        const auto hdr = [](const JxlColorEncoding& encoding) {
          return encoding.transfer_function == JXL_TRANSFER_FUNCTION_PQ ||
                 encoding.transfer_function == JXL_TRANSFER_FUNCTION_HLG;
        };
        JxlColorEncoding original{};
        if (JxlDecoderGetColorAsEncodedProfile(decoder_, nullptr, JXL_COLOR_PROFILE_TARGET_ORIGINAL,
                                               &original) != JXL_DEC_SUCCESS ||
            !hdr(original)) {
          JxlColorEncoding srgb{};
          JxlColorEncodingSetToSRGB(&srgb, info.num_color_channels == 1 ? JXL_TRUE : JXL_FALSE);
          JxlDecoderSetPreferredColorProfile(decoder_, &srgb);
        }
        JxlColorEncoding data{};
        if (JxlDecoderGetColorAsEncodedProfile(decoder_, nullptr, JXL_COLOR_PROFILE_TARGET_DATA,
                                               &data) == JXL_DEC_SUCCESS &&
            hdr(data) && info.num_color_channels == 3) {
          // The code points the encoding names (its transfers are H.273's numbers).
          const unsigned primaries = data.primaries == JXL_PRIMARIES_2100 ? 9
                                     : data.primaries == JXL_PRIMARIES_P3
                                         ? (data.white_point == JXL_WHITE_POINT_D65 ? 12 : 11)
                                         : 1;
          adoptCodePoints({primaries, static_cast<unsigned>(data.transfer_function)});
          break;
        }
        std::size_t size = 0;
        if (JxlDecoderGetICCProfileSize(decoder_, nullptr, JXL_COLOR_PROFILE_TARGET_DATA, &size) ==
                JXL_DEC_SUCCESS &&
            size > 0) {
          std::vector<std::uint8_t> profile(size);
          if (JxlDecoderGetColorAsICCProfile(decoder_, nullptr, JXL_COLOR_PROFILE_TARGET_DATA,
                                             profile.data(), size) == JXL_DEC_SUCCESS) {
            adoptProfile(profile,
                         info.num_color_channels == 1 ? StoredColours::Grey : StoredColours::Rgb);
          }
        }
        break;
      }
      case JXL_DEC_NEED_IMAGE_OUT_BUFFER: {
        std::size_t bytes = 0;
        if (JxlDecoderImageOutBufferSize(decoder_, &format, &bytes) != JXL_DEC_SUCCESS) {
          return failed("its picture cannot be sized");
        }
        {
          const std::lock_guard<std::mutex> counting(allocations_);
          if (Failure f = hold(info.xsize, info.ysize, bytes)) return f;
        }
        pixels_.resize(bytes);
        if (JxlDecoderSetImageOutBuffer(decoder_, &format, pixels_.data(), bytes) !=
            JXL_DEC_SUCCESS) {
          return failed("its picture cannot be decoded");
        }
        break;
      }
      case JXL_DEC_FULL_IMAGE: {
        // A grey picture of 8 bits: its samples' colours, through its profile.
        if (image_.kind == PixelKind::Indexed) greyPalette(colour_, image_);
        samples_.data = pixels_.data();
        samples_.stride = std::size_t{width_} * samples_.channels * (samples_.bits > 8 ? 2 : 1);
        // 16-bit samples back to the depth they were stored at, where that is less.
        if (samples_.bits > 8 && samples_.bits < 16) {
          const std::uint32_t max = (1u << samples_.bits) - 1;
          for (std::size_t i = 0; i + 1 < pixels_.size(); i += 2) {
            std::uint16_t v = 0;
            std::memcpy(&v, &pixels_[i], 2);
            v = static_cast<std::uint16_t>((std::uint32_t{v} * max + 32767) / 65535);
            std::memcpy(&pixels_[i], &v, 2);
          }
        }
        return {};
      }
      case JXL_DEC_SUCCESS:
        return failed("it has no picture");
      default:
        break;
    }
  }
}

void JxlReader::passOverOtherFrames() {
  // An animation's frames after the first are counted by passing over them undecoded.
  if (!animated_) return;
  for (;;) {
    const JxlDecoderStatus status = JxlDecoderProcessInput(decoder_);
    if (status == JXL_DEC_NEED_IMAGE_OUT_BUFFER) {
      if (JxlDecoderSkipCurrentFrame(decoder_) != JXL_DEC_SUCCESS) return;
      ++framesNotDrawn_.count;
      continue;
    }
    if (status != JXL_DEC_FULL_IMAGE) return;
  }
}

Failure JxlReader::decodeRow(const std::uint8_t*& row) {
  heldRow(samples_, nextRow_++, width_, colour_, background_, converted_, row);
  return {};
}

}  // namespace quorvel
