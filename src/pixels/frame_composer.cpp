#include "pixels/frame_composer.h"

#include <algorithm>
#include <cstring>

#include "pixels/pixel_rule.h"
#include "pixels/shown_colour.h"

namespace quorvel {

namespace {

// The part of a frame that lies on the canvas: a frame may reach past its edge.
struct Clip {
  std::uint64_t left;
  std::uint64_t top;
  std::uint64_t width;
  std::uint64_t height;
};

Clip clipOf(const FrameInfo& frame, std::uint64_t width, std::uint64_t height) {
  const std::uint64_t left = std::min<std::uint64_t>(frame.left, width);
  const std::uint64_t top = std::min<std::uint64_t>(frame.top, height);
  return {left, top, std::min<std::uint64_t>(frame.width, width - left),
          std::min<std::uint64_t>(frame.height, height - top)};
}

}  // namespace

std::uint32_t shownDelayMs(std::uint32_t delayMs) {
  return delayMs <= 10 ? 100 : delayMs;
}

FrameComposer::FrameComposer(PictureReader& reader, std::uint32_t background)
    : reader_(reader),
      format_(reader.format()),
      background_(background),
      width_(reader.image().width),
      height_(reader.image().rows) {}

bool FrameComposer::fits() const {
  // The canvas, and at most as much again to put a frame's place back.
  return width_ == 0 || height_ <= kHeldPictureBudget / 16 / width_;
}

Failure FrameComposer::makeCanvas() {
  if (!fits()) return tooLargeToHold(format_, width_, height_, 16 * width_ * height_);
  canvas_.assign(2 * width_ * height_, 0);
  return {};
}

void FrameComposer::dispose() {
  const Clip clip = clipOf(placed_, width_, height_);
  for (std::uint64_t y = 0; y < clip.height; ++y) {
    std::uint32_t* at = canvas_.data() + 2 * ((clip.top + y) * width_ + clip.left);
    if (placed_.disposal == Disposal::Previous && !before_.empty()) {
      std::memcpy(at, before_.data() + 2 * y * clip.width, clip.width * 2 * sizeof(std::uint32_t));
    } else if (placed_.disposal == Disposal::Background) {
      // The page shows through: a GIF's place keeps its background index's number, a WebP's is
      // transparent black.
      for (std::uint64_t x = 0; x < clip.width; ++x) {
        at[2 * x] = reader_.clearedNumber();
        at[2 * x + 1] = background_;
      }
    }
  }
}

Failure FrameComposer::next(bool& more) {
  if (Failure f = reader_.nextFrame(more)) return f;
  if (!more) return {};
  const Clip last = clipOf(placed_, width_, height_);
  changed_[0] =
      placed_.disposal == Disposal::Keep ? Rows{} : Rows{last.top, last.top + last.height};
  dispose();
  placed_ = reader_.frame();
  const Clip clip = clipOf(placed_, width_, height_);
  changed_[1] = {clip.top, clip.top + clip.height};
  before_.clear();
  // A frame wholly off the canvas has no place to put back.
  if (placed_.disposal == Disposal::Previous && clip.width > 0) {
    before_.resize(2 * clip.width * clip.height);
    for (std::uint64_t y = 0; y < clip.height; ++y) {
      std::memcpy(before_.data() + 2 * y * clip.width,
                  canvas_.data() + 2 * ((clip.top + y) * width_ + clip.left),
                  clip.width * 2 * sizeof(std::uint32_t));
    }
  }
  for (std::uint64_t y = 0; y < placed_.height; ++y) {
    const std::uint32_t* pairs = nullptr;
    if (Failure f = reader_.nextFrameRow(pairs)) return f;
    if (y >= clip.height) continue;  // below the canvas: read, and not drawn
    std::uint32_t* at = canvas_.data() + 2 * ((clip.top + y) * width_ + clip.left);
    for (std::uint64_t x = 0; x < clip.width; ++x) {
      const std::uint32_t colour = pairs[2 * x + 1];
      const std::uint32_t alpha = colour >> 24;
      if (placed_.blends && alpha == 0) continue;  // the canvas shows through
      at[2 * x] = pairs[2 * x];
      // Over the canvas as it shows, which is the page's colour where the canvas is clear: the
      // same as laying it over the canvas and the canvas over the page. In its place, over the
      // page alone.
      at[2 * x + 1] =
          composite(colour & 0xFFFFFF, alpha, placed_.blends ? at[2 * x + 1] : background_);
    }
  }
  return {};
}

}  // namespace quorvel
