#include "webp/webp_reader.h"

#include <webp/decode.h>
#include <webp/demux.h>

#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "core/little_endian.h"
#include "pixels/exif_orientation.h"
#include "pixels/shown_colour.h"

namespace quorvel {

namespace {

struct DemuxFree {
  void operator()(WebPDemuxer* demux) const { WebPDemuxDelete(demux); }
};
struct AnimFree {
  void operator()(WebPAnimDecoder* decoder) const { WebPAnimDecoderDelete(decoder); }
};

}  // namespace

WebpReader::WebpReader(ByteSource& source, std::uint32_t background, std::uint64_t mostPixels)
    : PictureReader(SignatureKind::Webp, source, mostPixels), background_(background) {}

Failure WebpReader::readHeader() {
  // The RIFF header says how long the file is: a stream is read that far, and no further.
  std::uint8_t riff[12];
  if (!cursor_.source().holds(sizeof riff) || !cursor_.readAll(riff, sizeof riff)) {
    return damaged("the file ends inside its RIFF header");
  }
  const std::uint64_t fileBytes = std::uint64_t{le32(riff + 4)} + 8;
  if (fileBytes < sizeof riff) return damaged("its RIFF header gives a size below its own");
  if (fileBytes > kHeldPictureBudget) return tooLarge(0, 0, fileBytes);
  cursor_.source().endsAt(fileBytes);
  // The header's claim is checked against the bytes there really are before a byte is held for
  // them: a file of 12 bytes can claim 511 MiB.
  if (!cursor_.source().holds(fileBytes)) {
    return damaged("the file is shorter than its RIFF header says");
  }
  file_.resize(fileBytes);
  std::memcpy(file_.data(), riff, sizeof riff);
  if (!cursor_.readAll(file_.data() + sizeof riff, file_.size() - sizeof riff)) {
    return damaged("the file is shorter than its RIFF header says");
  }

  const WebPData data{file_.data(), file_.size()};
  const std::unique_ptr<WebPDemuxer, DemuxFree> demux(WebPDemux(&data));
  if (!demux) return damaged("its chunks cannot be read");
  width_ = WebPDemuxGetI(demux.get(), WEBP_FF_CANVAS_WIDTH);
  height_ = WebPDemuxGetI(demux.get(), WEBP_FF_CANVAS_HEIGHT);
  const std::uint32_t flags = WebPDemuxGetI(demux.get(), WEBP_FF_FORMAT_FLAGS);
  const std::uint32_t frames = WebPDemuxGetI(demux.get(), WEBP_FF_FRAME_COUNT);
  animated_ = (flags & ANIMATION_FLAG) != 0;
  framesNotDrawn_ = frames > 1 ? frames - 1 : 0;

  Orientation orientation = Orientation::Upright;
  WebPChunkIterator chunk{};
  if ((flags & EXIF_FLAG) != 0 && WebPDemuxGetChunk(demux.get(), "EXIF", 1, &chunk)) {
    orientation = exifOrientation({chunk.chunk.bytes, chunk.chunk.size});
    WebPDemuxReleaseChunkIterator(&chunk);
  }
  if (animated_) {
    alpha_ = (flags & ALPHA_FLAG) != 0;
  } else {
    WebPBitstreamFeatures features{};
    if (WebPGetFeatures(file_.data(), file_.size(), &features) != VP8_STATUS_OK) {
      return damaged("its picture's header cannot be read");
    }
    alpha_ = features.has_alpha != 0;
  }
  bitsPerPixel_ = alpha_ ? 32 : 24;
  const std::uint64_t bytes = std::uint64_t{width_} * height_ * 4;
  if (bytes + file_.size() > kHeldPictureBudget) return tooLarge(width_, height_, bytes);

  const RowForm form = alpha_ ? RowForm::Shown : RowForm::Bgr24;
  if (Failure f = describe(width_, height_, form, orientation)) return f;
  converted_.resize(rowBytes(form, width_));
  return animated_ ? decodeFirstFrame() : decodeStill();
}

Failure WebpReader::decodeStill() {
  const unsigned channels = alpha_ ? 4 : 3;
  const std::uint64_t stride = std::uint64_t{width_} * channels;
  pixels_.resize(stride * height_ + kRowSlack);
  WebPDecoderConfig config{};
  if (!WebPInitDecoderConfig(&config)) return unsupported("the library's version differs");
  config.output.colorspace = alpha_ ? MODE_BGRA : MODE_BGR;
  config.output.is_external_memory = 1;
  config.output.u.RGBA.rgba = pixels_.data();
  config.output.u.RGBA.stride = static_cast<int>(stride);
  config.output.u.RGBA.size = pixels_.size();
  const VP8StatusCode status = WebPDecode(file_.data(), file_.size(), &config);
  WebPFreeDecBuffer(&config.output);
  switch (status) {
    case VP8_STATUS_OK:
      return {};
    case VP8_STATUS_OUT_OF_MEMORY:
      throw std::bad_alloc();
    case VP8_STATUS_UNSUPPORTED_FEATURE:
      return unsupported("it uses a feature the library does not decode");
    case VP8_STATUS_NOT_ENOUGH_DATA:
      return damaged("the file ends before the picture does");
    default:
      return damaged("its picture cannot be decoded");
  }
}

Failure WebpReader::decodeFirstFrame() {
  WebPAnimDecoderOptions options{};
  if (!WebPAnimDecoderOptionsInit(&options)) return unsupported("the library's version differs");
  options.color_mode = MODE_BGRA;
  options.use_threads = 0;
  const WebPData data{file_.data(), file_.size()};
  const std::unique_ptr<WebPAnimDecoder, AnimFree> decoder(WebPAnimDecoderNew(&data, &options));
  if (!decoder) return damaged("its animation cannot be read");
  std::uint8_t* frame = nullptr;
  int timestamp = 0;
  if (!WebPAnimDecoderGetNext(decoder.get(), &frame, &timestamp) || frame == nullptr) {
    return damaged("its first frame cannot be decoded");
  }
  // The decoder owns the canvas: keep a copy, blue, green, red, alpha.
  const std::uint64_t bytes = std::uint64_t{width_} * height_ * 4;
  pixels_.assign(frame, frame + bytes);
  pixels_.resize(bytes + kRowSlack);
  // An animation always comes with alpha from the decoder: drop it where the file has none.
  if (!alpha_) {
    for (std::uint64_t i = 0; i < std::uint64_t{width_} * height_; ++i) {
      std::memmove(&pixels_[3 * i], &pixels_[4 * i], 3);
    }
  }
  return {};
}

Failure WebpReader::decodeRow(const std::uint8_t*& row) {
  const std::uint64_t y = nextRow_++;
  if (!alpha_) {
    row = pixels_.data() + y * width_ * 3;
    return {};
  }
  const std::uint8_t* in = pixels_.data() + y * width_ * 4;
  std::uint32_t* pairs = converted_.words();
  for (std::uint64_t x = 0; x < width_; ++x) {
    const std::uint32_t colour = rgb(in[4 * x + 2], in[4 * x + 1], in[4 * x]);
    pairs[2 * x] = colour;
    pairs[2 * x + 1] = composite(colour, in[4 * x + 3], background_);
  }
  row = converted_.bytes();
  return {};
}

}  // namespace quorvel
