#include "webp/webp_reader.h"

#include <webp/decode.h>
#include <webp/demux.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "core/little_endian.h"
#include "pixels/exif_orientation.h"
#include "pixels/shown_colour.h"

namespace quorvel {

namespace {

constexpr std::uint8_t kTransparent[4] = {0, 0, 0, 0};

}  // namespace

void WebpReader::DemuxFree::operator()(WebPDemuxer* demux) const {
  WebPDemuxDelete(demux);
}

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
  cursor_.source().endsAt(fileBytes);
  // The header's claim is checked against the bytes there really are before a byte is held for
  // them: a file of 12 bytes can claim 511 MiB.
  if (!cursor_.source().holds(fileBytes)) {
    return damaged("the file is shorter than its RIFF header says");
  }
  if (Failure f = hold(0, 0, fileBytes)) return f;
  file_.resize(fileBytes);
  std::memcpy(file_.data(), riff, sizeof riff);
  if (!cursor_.readAll(file_.data() + sizeof riff, file_.size() - sizeof riff)) {
    return damaged("the file is shorter than its RIFF header says");
  }

  const WebPData data{file_.data(), file_.size()};
  demux_.reset(WebPDemux(&data));
  WebPDemuxer* const demux = demux_.get();
  if (demux == nullptr) return damaged("its chunks cannot be read");
  width_ = WebPDemuxGetI(demux, WEBP_FF_CANVAS_WIDTH);
  height_ = WebPDemuxGetI(demux, WEBP_FF_CANVAS_HEIGHT);
  const std::uint32_t flags = WebPDemuxGetI(demux, WEBP_FF_FORMAT_FLAGS);
  const std::uint32_t frames = WebPDemuxGetI(demux, WEBP_FF_FRAME_COUNT);
  animated_ = (flags & ANIMATION_FLAG) != 0;
  mayAnimate_ = animated_ && frames > 1;
  // ANIM's loop count is the plays, 0 for ever.
  if (animated_) plays_ = WebPDemuxGetI(demux, WEBP_FF_LOOP_COUNT);
  framesNotDrawn_.count = frames > 1 ? frames - 1 : 0;

  Orientation orientation = Orientation::Upright;
  WebPChunkIterator chunk{};
  if ((flags & ICCP_FLAG) != 0 && WebPDemuxGetChunk(demux, "ICCP", 1, &chunk)) {
    adoptProfile({chunk.chunk.bytes, chunk.chunk.size}, StoredColours::Rgb);
    WebPDemuxReleaseChunkIterator(&chunk);
  }
  if ((flags & EXIF_FLAG) != 0 && WebPDemuxGetChunk(demux, "EXIF", 1, &chunk)) {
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

  const RowForm form = alpha_ ? RowForm::Shown : RowForm::Bgr24;
  if (Failure f = describe(width_, height_, form, orientation)) return f;
  converted_.resize(rowBytes(form, width_));
  return animated_ ? decodeFrame(1) : decodeStill();
}

Failure WebpReader::decode(const std::uint8_t* data, std::size_t size, std::uint32_t width,
                           std::uint32_t height, bool alpha) {
  channels_ = alpha ? 4 : 3;
  const std::uint64_t stride = std::uint64_t{width} * channels_;
  // A frame takes the place of the one before it.
  release(heldPixels_);
  heldPixels_ = stride * height;
  if (Failure f = hold(width_, height_, heldPixels_)) return f;
  pixels_.resize(stride * height + kRowSlack);
  WebPDecoderConfig config{};
  if (!WebPInitDecoderConfig(&config)) return unsupported("the library's version differs");
  config.output.colorspace = alpha ? MODE_BGRA : MODE_BGR;
  config.output.is_external_memory = 1;
  config.output.u.RGBA.rgba = pixels_.data();
  config.output.u.RGBA.stride = static_cast<int>(stride);
  config.output.u.RGBA.size = pixels_.size();
  const VP8StatusCode status = WebPDecode(data, size, &config);
  WebPFreeDecBuffer(&config.output);
  switch (status) {
    case VP8_STATUS_OK:
      // The profile's colours before anything is laid over the page.
      colour_.spaced(pixels_.data(), std::size_t{width} * height, channels_);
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

Failure WebpReader::decodeStill() {
  frameLeft_ = 0;
  frameTop_ = 0;
  frameWidth_ = width_;
  frameHeight_ = height_;
  return decode(file_.data(), file_.size(), width_, height_, alpha_);
}

Failure WebpReader::decodeFrame(std::uint32_t number) {
  // The first frame is drawn on a canvas of transparent black, as the library's animation
  // decoder starts every key frame, and the first frame always is one. Only the frame is held:
  // the rest of its rows are made as they are handed on, where the library's decoder would hold
  // two canvases and a copy.
  WebPIterator frame{};
  if (!WebPDemuxGetFrame(demux_.get(), static_cast<int>(number), &frame)) {
    return number == 1 ? damaged("its first frame cannot be read")
                       : damaged("its frame " + std::to_string(number) + " cannot be read");
  }
  frameLeft_ = static_cast<std::uint32_t>(std::max(frame.x_offset, 0));
  frameTop_ = static_cast<std::uint32_t>(std::max(frame.y_offset, 0));
  frameWidth_ = static_cast<std::uint32_t>(std::max(frame.width, 0));
  frameHeight_ = static_cast<std::uint32_t>(std::max(frame.height, 0));
  frame_ = {
      frameLeft_,
      frameTop_,
      frameWidth_,
      frameHeight_,
      static_cast<std::uint32_t>(std::max(frame.duration, 0)),
      frame.dispose_method == WEBP_MUX_DISPOSE_BACKGROUND ? Disposal::Background : Disposal::Keep,
      frame.blend_method == WEBP_MUX_BLEND};
  const std::uint8_t* bytes = frame.fragment.bytes;
  const std::size_t size = frame.fragment.size;
  WebPDemuxReleaseIterator(&frame);
  if (std::uint64_t{frameLeft_} + frameWidth_ > width_ ||
      std::uint64_t{frameTop_} + frameHeight_ > height_) {
    return number == 1
               ? damaged("its first frame lies outside its canvas")
               : damaged("its frame " + std::to_string(number) + " lies outside its canvas");
  }
  frameNumber_ = number;
  frameRow_ = 0;
  // An animation's frames come with alpha from the library: the canvas keeps it where the file
  // says it has alpha, and drops it where it has none.
  return decode(bytes, size, frameWidth_, frameHeight_, true);
}

Failure WebpReader::nextFrame(bool& more) {
  more = animated_ && frameNumber_ < WebPDemuxGetI(demux_.get(), WEBP_FF_FRAME_COUNT);
  if (!more) return {};
  if (Failure f = decodeFrame(frameNumber_ + 1)) return f;
  --framesNotDrawn_.count;
  pairs_.resize(std::uint64_t{frameWidth_} * 8);
  return {};
}

Failure WebpReader::nextFrameRow(const std::uint32_t*& pairs) {
  if (frameNumber_ < 2 || frameRow_ >= frameHeight_) return damaged("a frame has no more rows");
  const std::uint8_t* in = pixels_.data() + std::uint64_t{frameRow_++} * frameWidth_ * 4;
  std::uint32_t* out = pairs_.words();
  for (std::uint64_t x = 0; x < frameWidth_; ++x) {
    const std::uint8_t* p = in + 4 * x;
    const std::uint32_t colour = rgb(p[2], p[1], p[0]);
    out[2 * x] = colour;
    out[2 * x + 1] = std::uint32_t{p[3]} << 24 | colour;
  }
  pairs = out;
  return {};
}

Failure WebpReader::decodeRow(const std::uint8_t*& row) {
  const std::uint64_t y = nextRow_++;
  const unsigned channels = channels_;
  if (channels == 3) {
    row = pixels_.data() + y * width_ * 3;
    return {};
  }
  // Outside the frame, the canvas is transparent black.
  const bool inFrame = y >= frameTop_ && y - frameTop_ < frameHeight_;
  const std::uint8_t* in =
      inFrame ? pixels_.data() + (y - frameTop_) * frameWidth_ * channels : nullptr;
  std::uint8_t* out = converted_.bytes();
  std::uint32_t* pairs = converted_.words();
  for (std::uint64_t x = 0; x < width_; ++x) {
    const bool inside = inFrame && x >= frameLeft_ && x - frameLeft_ < frameWidth_;
    const std::uint8_t* p = inside ? in + (x - frameLeft_) * channels : kTransparent;
    if (!alpha_) {
      std::memcpy(out + 3 * x, p, 3);
      continue;
    }
    const std::uint32_t colour = rgb(p[2], p[1], p[0]);
    pairs[2 * x] = colour;
    pairs[2 * x + 1] = composite(colour, p[3], background_);
  }
  row = converted_.bytes();
  return {};
}

}  // namespace quorvel
