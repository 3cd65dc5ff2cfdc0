// An animation's frames laid one after another on its canvas, as the file says and browsers draw
// them: each frame's place cleared or put back as the frame before it asks (GIF's disposal,
// WebP's dispose), then the frame laid over the canvas by its alpha or in its place (WebP's blend).
// The canvas holds each pixel's number and the colour the page shows there, so that a page or a
// terminal draws every composed frame as it draws a still picture.
#pragma once

#include <cstdint>
#include <vector>

#include "core/failure.h"
#include "pixels/picture_reader.h"

namespace quorvel {

// How long a browser shows a frame of `delayMs` as the file gives it: a GIF's delay under 2
// hundredths of a second is shown for 10, as every browser times it.
std::uint32_t shownDelayMs(SignatureKind format, std::uint32_t delayMs);

class FrameComposer {
 public:
  // The canvas of `reader`'s picture, whose header has been read and no row taken; alpha is laid
  // over `background`, the page's.
  FrameComposer(PictureReader& reader, std::uint32_t background);

  // The first frame: the picture's rows, as a page of it takes them.
  Failure begin();
  // The next frame laid on the canvas; `more` is false, and the canvas as it was, after the last.
  Failure next(bool& more);

  // Row `y` of the canvas as it is: (number, colour 0xRRGGBB) pairs, canvas width of them.
  const std::uint32_t* row(std::uint64_t y) const { return canvas_.data() + 2 * y * width_; }
  std::uint64_t width() const { return width_; }
  std::uint64_t height() const { return height_; }
  // How long the frame in hand shows, as a browser times it.
  std::uint32_t delayMs() const { return shownDelayMs(format_, placed_.delayMs); }

 private:
  // What the frame in hand's place becomes before the next frame is laid on the canvas.
  void dispose();

  PictureReader& reader_;
  SignatureKind format_;
  std::uint32_t background_;
  std::uint64_t width_;
  std::uint64_t height_;
  std::vector<std::uint32_t> canvas_;
  // The frame in hand as the file places it, and, where it is to be put back, its place's pixels
  // from before it was laid there.
  FrameInfo placed_;
  std::vector<std::uint32_t> before_;
};

}  // namespace quorvel
