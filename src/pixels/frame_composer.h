// An animation's frames laid one after another on its canvas, as the file says and browsers draw
// them: each frame's place cleared or put back as the frame before it asks (GIF's disposal,
// WebP's dispose), then the frame laid over the canvas by its alpha or in its place (WebP's blend).
// The canvas holds each pixel's number and the colour the page shows there, so that a page or a
// terminal draws every composed frame as it draws a still picture.
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/failure.h"
#include "pixels/picture_reader.h"
#include "pixels/pixel_rule.h"

namespace quorvel {

// How long a browser shows a frame of `delayMs` as the file gives it: every engine shows a frame
// of 10 ms or less (a GIF's delay under 2 hundredths of a second) for 100 ms.
std::uint32_t shownDelayMs(std::uint32_t delayMs);

class FrameComposer {
 public:
  // The canvas of `reader`'s picture, whose header has been read and no row taken; alpha is laid
  // over `background`, the page's.
  FrameComposer(PictureReader& reader, std::uint32_t background);

  // The first frame: the picture's rows, as a page of it takes them, each row handed to `also`
  // as well (a page drawing the first frame as it comes).
  template <PixelSink Sink>
  Failure begin(Sink& also) {
    if (Failure f = makeCanvas()) return f;
    CanvasRows rows{canvas_.data(), width_};
    ShownRunAdapter<CanvasRows> toCanvas(rows, reader_.image());
    BothSinks<Sink> both{toCanvas, also};
    if (Failure f = pourRows(reader_, both)) return f;
    placed_ = reader_.frame();
    return {};
  }
  // Whether the canvas can be held at all: where not, begin() fails.
  bool fits() const;
  Failure begin() {
    NoSink none;
    return begin(none);
  }
  // The next frame laid on the canvas; `more` is false, and the canvas as it was, after the last.
  Failure next(bool& more);

  // Row `y` of the canvas as it is: (number, colour 0xRRGGBB) pairs, canvas width of them.
  const std::uint32_t* row(std::uint64_t y) const { return canvas_.data() + 2 * y * width_; }
  std::uint64_t width() const { return width_; }
  std::uint64_t height() const { return height_; }
  // How long the frame in hand shows, as a browser times it.
  std::uint32_t delayMs() const { return shownDelayMs(placed_.delayMs); }
  // The canvas rows next() may have changed, as at most two ranges [first, end): the place the
  // frame before was cleared or put back in, and the frame's own. Rows outside them are as the
  // frame before left them.
  struct Rows {
    std::uint64_t first = 0;
    std::uint64_t end = 0;
  };
  const std::array<Rows, 2>& changedRows() const { return changed_; }

 private:
  // The first frame's rows into the canvas, as the pixel rule makes (number, colour) pairs of them.
  struct CanvasRows {
    std::uint32_t* canvas;
    std::uint64_t width;
    std::uint64_t y = 0;
    std::uint64_t x = 0;
    bool started = false;

    bool beginRow() {
      if (started) ++y;
      started = true;
      x = 0;
      return true;
    }
    void putRun(ShownRun run) {
      std::memcpy(canvas + 2 * (y * width + x), run.pairs, run.count * 2 * sizeof(std::uint32_t));
      x += run.count;
    }
  };
  // Every run to the canvas and to the sink beside it, until the sink wants no more.
  template <class Sink>
  struct BothSinks {
    ShownRunAdapter<CanvasRows>& canvas;
    Sink& also;
    bool beginRow() {
      canvas.beginRow();
      return also.beginRow();
    }
    template <class Run>
    void putRun(const Run& run) {
      canvas.putRun(run);
      also.putRun(run);
    }
  };
  struct NoSink {
    static bool beginRow() { return true; }
    template <class Run>
    void putRun(const Run& /*run*/) {}
  };

  Failure makeCanvas();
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
  std::array<Rows, 2> changed_{};
};

}  // namespace quorvel
