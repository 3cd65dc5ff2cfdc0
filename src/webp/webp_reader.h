// WebP pictures, decoded whole by libwebp: a still picture, or an animation's first frame
// composed on its canvas, with the other frames counted.
#pragma once

#include <cstdint>
#include <vector>

#include "core/byte_source.h"
#include "pixels/picture_reader.h"

struct WebPDemuxer;

namespace quorvel {

class WebpReader final : public PictureReader {
 public:
  // `background` is the page's: alpha is composited over it.
  WebpReader(ByteSource& source, std::uint32_t background, std::uint64_t mostPixels);

  Failure readHeader() override;

 private:
  Failure decodeRow(const std::uint8_t*& row) override;
  Failure decodeStill();
  Failure decodeFirstFrame(WebPDemuxer& demux);
  // A picture or frame of `width` x `height` into pixels_, blue, green, red (and alpha).
  Failure decode(const std::uint8_t* data, std::size_t size, std::uint32_t width,
                 std::uint32_t height, bool alpha);

  std::uint32_t background_;
  std::vector<std::uint8_t> file_;
  std::uint32_t width_ = 0;
  std::uint32_t height_ = 0;
  bool alpha_ = false;
  bool animated_ = false;
  // Where the decoded picture lies on the canvas (all of it, for a still picture), and its
  // channels: 4 with alpha.
  std::uint32_t frameLeft_ = 0;
  std::uint32_t frameTop_ = 0;
  std::uint32_t frameWidth_ = 0;
  std::uint32_t frameHeight_ = 0;
  unsigned channels_ = 3;
  // The decoded picture as blue, green, red (and alpha) of every pixel, and a row as handed on.
  std::vector<std::uint8_t> pixels_;
  RowBuffer converted_;
  std::uint64_t nextRow_ = 0;
};

}  // namespace quorvel
