// How every reader but the BMP one hands its picture on: a header stage that describes the
// picture, then its rows pulled one at a time, top row first, each in one of a few forms that
// become runs for any sink. A picture with an EXIF orientation is held whole and handed out
// upright.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/byte_source.h"
#include "core/failure.h"
#include "core/signature.h"
#include "pixels/colour_profile.h"
#include "pixels/image_info.h"
#include "pixels/pixel_run.h"

namespace quorvel {

// What a decoded row holds: colour-table indices or grey samples packed 1, 2 or 4 to a byte (the
// first in the high bits) or one to a byte; blue, green, red; or (number, colour) pairs of 32 bits.
enum class RowForm : std::uint8_t { Index1, Index2, Index4, Index8, Bgr24, Shown };

// The most a reader holds of one picture: what an interlaced PNG, a progressive JPEG, a WebP, an
// interlaced GIF or a turned picture needs at once. A picture that needs more is refused.
inline constexpr std::uint64_t kHeldPictureBudget = std::uint64_t{512} * 1024 * 1024;

// The most a reader passes over where the page takes nothing: the chunks, markers and extensions
// before a picture's data and after it, and a GIF's frames after its first, which are counted.
// A stream's bytes are copied as they are read, and one could go on for ever.
inline constexpr std::uint64_t kMostPassedOver = std::uint64_t{16} * 1024 * 1024;

// Bytes after every row that a run may load (a 24-bit pixel is read as a 4-byte word).
inline constexpr std::size_t kRowSlack = 8;

// EXIF orientations: how the stored picture is turned to be upright.
enum class Orientation : std::uint8_t {
  Upright = 1,
  Mirrored = 2,
  Rotated180 = 3,
  Flipped = 4,
  Transposed = 5,
  Rotated90 = 6,  // clockwise
  Transversed = 7,
  Rotated270 = 8,
};

// Whether the upright picture's rows are the stored picture's columns.
inline bool turnsSideways(Orientation o) {
  return static_cast<int>(o) >= 5;
}

// The bytes a row of `width` pixels takes in `form`.
std::uint64_t rowBytes(RowForm form, std::uint64_t width);

// One row in `form` to `sink` as runs of at most kLongestRun pixels.
template <PixelSink Sink>
void putRow(Sink& sink, RowForm form, const std::uint8_t* row, std::uint64_t width) {
  for (std::uint64_t x = 0; x < width; x += kLongestRun) {
    const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(width - x, kLongestRun));
    switch (form) {
      case RowForm::Index1:
        sink.putRun(PixelRun<1>{row + x / 8, count});
        break;
      case RowForm::Index2:
        sink.putRun(PixelRun<2>{row + x / 4, count});
        break;
      case RowForm::Index4:
        sink.putRun(PixelRun<4>{row + x / 2, count});
        break;
      case RowForm::Index8:
        sink.putRun(PixelRun<8>{row + x, count});
        break;
      case RowForm::Bgr24:
        sink.putRun(PixelRun<24>{row + 3 * x, count});
        break;
      case RowForm::Shown:
        sink.putRun(ShownRun{reinterpret_cast<const std::uint32_t*>(row) + 2 * x, count});
        break;
    }
  }
}

// A row buffer of `bytes` and the slack, in words, so that Shown pairs are real 32-bit objects
// while the other forms are read as bytes.
class RowBuffer {
 public:
  void resize(std::uint64_t bytes) { words_.assign((bytes + kRowSlack + 3) / 4, 0); }
  std::uint8_t* bytes() { return reinterpret_cast<std::uint8_t*>(words_.data()); }
  const std::uint8_t* bytes() const { return reinterpret_cast<const std::uint8_t*>(words_.data()); }
  std::uint32_t* words() { return words_.data(); }

 private:
  std::vector<std::uint32_t> words_;
};

// The reason a picture of this size cannot be held, for a TooLarge failure.
Failure tooLargeToHold(SignatureKind format, std::uint64_t width, std::uint64_t height,
                       std::uint64_t bytes);

// What a picture of `format` and `width` x `height` pixels that is too large to draw fails with.
Failure tooLargeFailure(SignatureKind format, std::uint64_t width, std::uint64_t height,
                        std::string reason);

// What becomes of a frame's place on the canvas before the next frame is drawn.
enum class Disposal : std::uint8_t {
  Keep,        // it stays as drawn
  Background,  // cleared: to the background (GIF), to transparent black (WebP)
  Previous,    // put back as it was before the frame (GIF)
};

// One frame as the file places it: where it lies on the canvas, how long it shows, and how it is
// laid on what the canvas shows and left there.
struct FrameInfo {
  std::uint32_t left = 0;
  std::uint32_t top = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t delayMs = 0;  // as the file gives it (a GIF's hundredths, times ten)
  Disposal disposal = Disposal::Keep;
  bool blends = true;  // over the canvas by its alpha; false: it replaces its place
};

class PictureReader {
 public:
  // A stream is read on as far as the library reads: the picture itself says where it ends.
  PictureReader(SignatureKind format, ByteSource& source, std::uint64_t mostPixels)
      : format_(format), mostPixels_(mostPixels), cursor_(source) {
    source.endsAt(UINT64_MAX);
  }
  virtual ~PictureReader() = default;

  // The header, and every check the rows depend on, before the first pixel.
  virtual Failure readHeader() = 0;
  // Once readHeader() has succeeded: the upright picture as the runs will give it.
  const ImageInfo& image() const { return image_; }
  RowForm form() const { return form_; }
  // What the page states about the file: its size in bytes (after the rows, for a stream's size
  // to be known), the upright picture's width and height, and its bits per pixel.
  PictureFacts facts() const {
    return {static_cast<std::int64_t>(cursor_.size()), static_cast<std::int64_t>(image_.width),
            static_cast<std::int64_t>(image_.rows), bitsPerPixel_};
  }
  // Frames of an animation after the one in hand, which the page does not draw, as
  // countFramesNotDrawn() left them.
  OtherFrames framesNotDrawn() const { return framesNotDrawn_; }
  // Once every row of the first frame has been taken, counts the frames after it for the page's
  // note, where the reader must pass over the rest of the file to know (see kMostPassedOver).
  void countFramesNotDrawn() {
    if (rowsTaken_ == image_.rows) passOverOtherFrames();
  }

  SignatureKind format() const { return format_; }
  // Whether the picture may have frames after its first: nextFrame() says for sure.
  bool mayAnimate() const { return mayAnimate_; }
  // How many times an animation plays, as browsers play it: 0 for ever; 1 for a still picture.
  std::uint32_t plays() const { return plays_; }
  // The number of a pixel of the canvas that a frame's disposal clears: a GIF's background
  // index; 0 (transparent black) for the others.
  virtual std::uint32_t clearedNumber() const { return 0; }

  // Draws the stored colours, whatever profile or code points the file has (--no-profile).
  void drawStoredColours() { profiles_ = false; }
  // What became of the picture's colour profile, once readHeader() has succeeded.
  ColourNote colourNote() const { return colourNote_; }

  // The frame in hand as the file places it: once readHeader() has succeeded, the first (a still
  // picture's is the whole canvas).
  const FrameInfo& frame() const { return frame_; }
  // Whether readAgain() can read the picture again from its first byte.
  virtual bool readsAgain() const { return false; }
  // The picture read again from its start, its header and then its first frame's rows anew: for
  // a page that learns only after the first frame that there are more (a GIF's), and then needs
  // the first frame once more to lay the others over.
  virtual Failure readAgain() { return unsupported("it cannot be read again"); }

  // Goes on to the next frame of an animation, once the frame in hand's rows have all been taken;
  // `more` is false where there is none, as for every still picture. The frame is as stored, not
  // laid on the canvas: frame() places it, and nextFrameRow() gives its rows.
  virtual Failure nextFrame(bool& more) {
    more = false;
    return {};
  }
  // The next of the frame's frame().height rows, top first, valid until the next call: the
  // frame().width pixels' (number, colour) pairs, the colour 0xAARRGGBB with its alpha, not
  // composited, for what it shows depends on the canvas under it.
  virtual Failure nextFrameRow(const std::uint32_t*& pairs);

  // The next upright row in form(), valid until the next call, with kRowSlack bytes after it.
  Failure nextRow(const std::uint8_t*& row);

 protected:
  // The stored rows, top first, in storedForm() of storedWidth() pixels.
  virtual Failure decodeRow(const std::uint8_t*& row) = 0;

  // Called by readHeader() once the stored picture is known: its size, form and orientation.
  // Sets image() (its size, and its kind and bits from the form; an indexed image's palette is
  // the reader's to fill) and form(). Fails when the picture has more pixels than the reader may
  // draw, or a turned one would be held beyond what is left of kHeldPictureBudget.
  Failure describe(std::uint64_t width, std::uint64_t rows, RowForm form, Orientation orientation);

  // What a library's complaint means: the system's failure when the file could not be read, else
  // a damaged picture, in the library's words.
  Failure damaged(std::string reason) const {
    if (cursor_.failed()) return fail(FailureKind::CannotOpen);
    if (cursor_.stopped()) return passedOverTooMuch();
    return libraryFailure(FailureKind::Damaged, static_cast<std::int64_t>(format_),
                          std::move(reason));
  }
  Failure unsupported(std::string reason) const {
    return libraryFailure(FailureKind::Unsupported, static_cast<std::int64_t>(format_),
                          std::move(reason));
  }
  Failure tooLarge(std::uint64_t width, std::uint64_t height, std::uint64_t bytes) const {
    return tooLargeToHold(format_, width, height, bytes);
  }
  // A picture whose library would pass over more than kMostPassedOver.
  Failure passedOverTooMuch() const;
  // Counts `bytes` more that the reader holds at once, with all it holds already (the turned
  // picture's among them), against kHeldPictureBudget; fails when the sum would pass it.
  Failure hold(std::uint64_t width, std::uint64_t height, std::uint64_t bytes) {
    if (bytes > kHeldPictureBudget - heldBytes_) {
      return tooLarge(width, height, heldBytes_ + bytes);
    }
    heldBytes_ += bytes;
    return {};
  }
  // The whole file into `bytes`, counted against the budget: for a library that reads its
  // picture from memory, in any order.
  Failure readWhole(std::vector<std::uint8_t>& bytes);
  // What is left of the budget.
  std::uint64_t budgetLeft() const { return kHeldPictureBudget - heldBytes_; }
  // `bytes` that hold() counted and the reader no longer holds.
  void release(std::uint64_t bytes) { heldBytes_ -= std::min(bytes, heldBytes_); }
  // The transform of the profile the file embeds, for samples of `stored`: colour_ applies
  // unless the profile is sRGB's (or the stored colours are to be drawn).
  void adoptProfile(std::span<const std::uint8_t> profile, StoredColours stored) {
    if (profiles_) colour_ = ColourTransform::ofProfile(profile, stored, colourNote_);
  }
  // And of the code points the file gives in its place.
  void adoptCodePoints(CodePoints points) {
    if (profiles_) colour_ = ColourTransform::ofCodePoints(points, colourNote_);
  }
  // Counts the frames after the one in hand into framesNotDrawn_, where the header could not.
  virtual void passOverOtherFrames() {}
  // The file from its first byte again, and nothing held or taken of it (see readAgain()).
  void readFromTheStart() {
    cursor_.restart();
    heldBytes_ = 0;
    rowsTaken_ = 0;
    nextUpright_ = 0;
    framesNotDrawn_ = {};
  }

  const SignatureKind format_;
  const std::uint64_t mostPixels_;
  // The file, read from its start on as the library asks.
  SourceCursor cursor_;
  ImageInfo image_;
  std::int64_t bitsPerPixel_ = 0;  // as the page states it
  OtherFrames framesNotDrawn_;
  FrameInfo frame_;
  std::uint32_t plays_ = 1;
  bool mayAnimate_ = false;
  // The stored colours to sRGB, where the file says they are not sRGB's.
  ColourTransform colour_;
  ColourNote colourNote_ = ColourNote::None;

 private:
  Failure holdWhole();

  std::uint64_t heldBytes_ = 0;
  bool profiles_ = true;
  RowForm form_ = RowForm::Bgr24;
  RowForm storedForm_ = RowForm::Bgr24;
  std::uint64_t storedWidth_ = 0;
  std::uint64_t storedRows_ = 0;
  Orientation orientation_ = Orientation::Upright;
  // A turned picture, whole, in form_, and the upright row being handed out.
  RowBuffer held_;
  RowBuffer row_;
  std::uint64_t nextUpright_ = 0;
  std::uint64_t rowsTaken_ = 0;
};

// Every row of `reader` into `sink`, until the sink wants no more.
template <PixelSink Sink>
Failure pourRows(PictureReader& reader, Sink& sink) {
  const ImageInfo& image = reader.image();
  for (std::uint64_t y = 0; y < image.rows; ++y) {
    const std::uint8_t* row = nullptr;
    if (Failure f = reader.nextRow(row)) return f;
    if (!sink.beginRow()) return {};
    putRow(sink, reader.form(), row, image.width);
  }
  return {};
}

}  // namespace quorvel
