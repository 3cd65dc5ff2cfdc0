#include "avif/avif_reader.h"

#include <avif/avif.h>

#include <algorithm>
#include <array>
#include <new>
#include <string>
#include <thread>

#include "pixels/shown_colour.h"

namespace quorvel {

namespace {

// What the file's turn (irot: quarter turns anticlockwise) and then its mirror (imir) make of the
// stored picture, as the EXIF orientation that does the same. Each is a map of a pixel's offset
// from the centre, (x, y) with y down, to where it is shown.
Orientation orientationOf(unsigned quarterTurns, int mirror) {
  using Map = std::array<int, 4>;  // shown x = m[0] x + m[1] y, shown y = m[2] x + m[3] y
  const auto then = [](const Map& first, const Map& next) {
    return Map{next[0] * first[0] + next[1] * first[2], next[0] * first[1] + next[1] * first[3],
               next[2] * first[0] + next[3] * first[2], next[2] * first[1] + next[3] * first[3]};
  };
  Map map = {1, 0, 0, 1};
  for (unsigned i = 0; i < quarterTurns % 4; ++i) map = then(map, {0, 1, -1, 0});
  if (mirror == 0) map = then(map, {1, 0, 0, -1});  // top and bottom exchanged
  if (mirror == 1) map = then(map, {-1, 0, 0, 1});  // left and right exchanged
  // The EXIF orientations' maps, 1 to 8.
  constexpr std::array<Map, 8> kExif = {{{1, 0, 0, 1},
                                         {-1, 0, 0, 1},
                                         {-1, 0, 0, -1},
                                         {1, 0, 0, -1},
                                         {0, 1, 1, 0},
                                         {0, -1, 1, 0},
                                         {0, -1, -1, 0},
                                         {0, 1, -1, 0}}};
  for (std::size_t i = 0; i < kExif.size(); ++i) {
    if (kExif[i] == map) return static_cast<Orientation>(i + 1);
  }
  return Orientation::Upright;
}

}  // namespace

AvifReader::AvifReader(ByteSource& source, std::uint32_t background, std::uint64_t mostPixels)
    : PictureReader(SignatureKind::Avif, source, mostPixels), background_(background) {}

AvifReader::~AvifReader() {
  if (rgb_ && rgb_->pixels != nullptr) avifRGBImageFreePixels(rgb_.get());
  if (decoder_ != nullptr) avifDecoderDestroy(decoder_);
}

Failure AvifReader::failed(int result) const {
  const std::string words = avifResultToString(static_cast<avifResult>(result));
  switch (result) {
    case AVIF_RESULT_OUT_OF_MEMORY:
      throw std::bad_alloc();
    case AVIF_RESULT_NOT_IMPLEMENTED:
    case AVIF_RESULT_NO_CODEC_AVAILABLE:
    case AVIF_RESULT_UNSUPPORTED_DEPTH:
    case AVIF_RESULT_INVALID_CODEC_SPECIFIC_OPTION:
      return unsupported(words);
    default:
      return damaged(words);
  }
}

Failure AvifReader::readHeader() {
  // Its boxes may lie after the picture's data: the file is read whole.
  if (Failure f = readWhole(file_)) return f;
  decoder_ = avifDecoderCreate();
  if (decoder_ == nullptr) throw std::bad_alloc();
  // Before the library reads a box: at most the pixels a picture may have (and the library's own
  // limit, where it is lower), and only what the page uses.
  decoder_->imageSizeLimit = static_cast<std::uint32_t>(
      std::min<std::uint64_t>(mostPixels_, AVIF_DEFAULT_IMAGE_SIZE_LIMIT));
  decoder_->ignoreExif = AVIF_TRUE;
  decoder_->ignoreXMP = AVIF_TRUE;
  decoder_->maxThreads = static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 8u));
  avifResult result = avifDecoderSetIOMemory(decoder_, file_.data(), file_.size());
  if (result == AVIF_RESULT_OK) result = avifDecoderParse(decoder_);
  if (result != AVIF_RESULT_OK) return failed(result);
  const avifImage& image = *decoder_->image;
  if (image.width == 0 || image.height == 0) return damaged("its picture has no pixels");
  depth_ = image.depth;
  if (depth_ < 8 || depth_ > 16) return unsupported("it has " + std::to_string(depth_) + " bits");
  monochrome_ = image.yuvFormat == AVIF_PIXEL_FORMAT_YUV400;
  const bool alpha = decoder_->alphaPresent != AVIF_FALSE;
  bitsPerPixel_ = std::int64_t{depth_} * ((monochrome_ ? 1 : 3) + (alpha ? 1 : 0));
  framesNotDrawn_.count = decoder_->imageCount > 1 ? decoder_->imageCount - 1 : 0;

  if (image.icc.size > 0) {
    adoptProfile({image.icc.data, image.icc.size},
                 monochrome_ ? StoredColours::Grey : StoredColours::Rgb);
  } else {
    adoptCodePoints({image.colorPrimaries, image.transferCharacteristics});
  }

  // The crop first, then the turn and the mirror; a crop the library finds invalid is not made.
  avifCropRect crop = {0, 0, image.width, image.height};
  if ((image.transformFlags & AVIF_TRANSFORM_CLAP) != 0) {
    avifCropRect rect{};
    avifDiagnostics diagnostics{};
    if (avifCropRectConvertCleanApertureBox(&rect, &image.clap, image.width, image.height,
                                            image.yuvFormat, &diagnostics) != AVIF_FALSE &&
        rect.width > 0 && rect.height > 0) {
      crop = rect;
    }
  }
  const unsigned turns = (image.transformFlags & AVIF_TRANSFORM_IROT) != 0 ? image.irot.angle : 0;
  const int mirror = (image.transformFlags & AVIF_TRANSFORM_IMIR) != 0 ? image.imir.mode : -1;
  width_ = crop.width;
  samples_.channels = alpha ? 4 : 3;
  samples_.bits = depth_;
  const RowForm form = monochrome_ ? RowForm::Shown : heldForm(samples_);
  if (Failure f = describe(crop.width, crop.height, form, orientationOf(turns, mirror))) return f;

  // What the library holds once it has decoded: the planes at full size at worst (4:4:4), and the
  // RGB picture made of them.
  const std::uint64_t sampleBytes = depth_ > 8 ? 2 : 1;
  const std::uint64_t pixels = std::uint64_t{image.width} * image.height;
  if (Failure f = hold(image.width, image.height, 2 * pixels * samples_.channels * sampleBytes)) {
    return f;
  }
  result = avifDecoderNextImage(decoder_);
  if (result != AVIF_RESULT_OK) return failed(result);
  const avifImage& decoded = *decoder_->image;
  if (decoded.width != image.width || decoded.height != image.height) {
    return damaged("its decoded picture is not of the size it gives");
  }
  rgb_ = std::make_unique<avifRGBImage>();
  avifRGBImageSetDefaults(rgb_.get(), &decoded);
  rgb_->format = alpha ? AVIF_RGB_FORMAT_RGBA : AVIF_RGB_FORMAT_RGB;
  rgb_->depth = depth_ > 8 ? depth_ : 8;
  avifRGBImageAllocatePixels(rgb_.get());
  if (rgb_->pixels == nullptr) throw std::bad_alloc();
  result = avifImageYUVToRGB(&decoded, rgb_.get());
  if (result != AVIF_RESULT_OK) return failed(result);
  samples_.premultiplied = rgb_->alphaPremultiplied != AVIF_FALSE;
  samples_.stride = rgb_->rowBytes;
  samples_.data = rgb_->pixels + std::size_t{crop.y} * rgb_->rowBytes +
                  std::size_t{crop.x} * samples_.channels * sampleBytes;
  if (monochrome_) {
    lumaStride_ = decoded.yuvRowBytes[AVIF_CHAN_Y];
    luma_ = decoded.yuvPlanes[AVIF_CHAN_Y] + std::size_t{crop.y} * lumaStride_ +
            std::size_t{crop.x} * sampleBytes;
  }
  return {};
}

void AvifReader::greyRow(std::uint64_t y) {
  converted_.resize(rowBytes(RowForm::Shown, width_));
  std::uint32_t* pairs = converted_.words();
  const std::uint8_t* luma = luma_ + y * lumaStride_;
  const std::uint8_t* in = samples_.data + y * samples_.stride;
  const unsigned channels = samples_.channels;
  for (std::uint64_t x = 0; x < width_; ++x) {
    const std::uint32_t level = eightBitSample(heldSample(in, channels * x, depth_), depth_);
    // Through a grey profile, or code points' RGB transform, whichever the file has.
    const std::uint32_t shown = colour_.colour(colour_.grey(level));
    const std::uint32_t alpha =
        channels == 4 ? eightBitSample(heldSample(in, channels * x + 3, depth_), depth_) : 255;
    pairs[2 * x] = heldSample(luma, x, depth_);
    pairs[2 * x + 1] = samples_.premultiplied ? overPremultiplied(shown, alpha, background_)
                                              : composite(shown, alpha, background_);
  }
}

Failure AvifReader::decodeRow(const std::uint8_t*& row) {
  const std::uint64_t y = nextRow_++;
  if (monochrome_) {
    greyRow(y);
    row = converted_.bytes();
    return {};
  }
  heldRow(samples_, y, width_, colour_, background_, converted_, row);
  return {};
}

}  // namespace quorvel
