// WebP pictures, decoded whole by libwebp: a still picture, or an animation's first frame
// composed on its canvas, with the other frames counted.
#pragma once

#include <cstdint>
#include <memory>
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
  Failure nextFrame(bool& more) override;
  Failure nextFrameRow(const std::uint32_t*& pairs) override;

 private:
  struct DemuxFree {
    void operator()(WebPDemuxer* demux) const;
  };

  Failure decodeRow(const std::uint8_t*& row) override;
  Failure decodeStill();
  // Frame `number` of an animation (the first is 1) into pixels_, and its place.
  Failure decodeFrame(std::uint32_t number);
  // A picture or frame of `width` x `height` into pixels_, blue, green, red (and alpha).
  Failure decode(const std::uint8_t* data, std::size_t size, std::uint32_t width,
                 std::uint32_t height, bool alpha);

  std::uint32_t background_;
  std::vector<std::uint8_t> file_;
  std::unique_ptr<WebPDemuxer, DemuxFree> demux_;  // of file_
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
  std::uint64_t heldPixels_ = 0;  // of pixels_, counted against the budget
  RowBuffer converted_;
  std::uint64_t nextRow_ = 0;
  // The animation's frame in hand (the first is 1), and of those after the first the next row
  // and its pairs.
  std::uint32_t frameNumber_ = 1;
  std::uint32_t frameRow_ = 0;
  RowBuffer pairs_;
};

}  // namespace quorvel
