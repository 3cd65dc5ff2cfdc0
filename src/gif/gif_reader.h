// GIF pictures, decoded by giflib: the first frame on its canvas, line by line (an interlaced one
// whole), and the other frames counted.
#pragma once

#include <array>
#include <cstdint>

#include "core/byte_source.h"
#include "pixels/picture_reader.h"

struct GifFileType;

namespace quorvel {

class GifReader final : public PictureReader {
 public:
  // `background` is the page's: transparent pixels, and the canvas outside the first frame,
  // show it.
  GifReader(ByteSource& source, std::uint32_t background, std::uint64_t mostPixels);
  ~GifReader() override;

  Failure readHeader() override;
  Failure nextFrame(bool& more) override;
  Failure nextFrameRow(const std::uint32_t*& pairs) override;
  std::uint32_t clearedNumber() const override { return backgroundIndex_; }
  bool readsAgain() const override { return true; }
  Failure readAgain() override;

 private:
  Failure decodeRow(const std::uint8_t*& row) override;
  // The records up to the next frame, and its descriptor read into the frame's place; `found`
  // is false at the file's end.
  Failure toNextFrame(bool& found);
  // An interlaced frame's lines, whole, in their places.
  Failure readInterlaced();
  // The frame's next line, in the order the file stores them.
  Failure readLine(std::uint8_t* into);
  // Passes over the records after the frame in hand, counting the frames.
  void passOverOtherFrames() override;
  void passOverTheRest();
  // The data of the frame's lines that were not read; false where the library failed.
  bool passOverFrameLines();
  Failure libraryError(int code) const;

  std::uint32_t background_;
  GifFileType* gif_ = nullptr;
  // The canvas, and where the first frame lies on it.
  std::uint32_t width_ = 0;
  std::uint32_t height_ = 0;
  std::uint32_t left_ = 0;
  std::uint32_t top_ = 0;
  std::uint32_t frameWidth_ = 0;
  std::uint32_t frameHeight_ = 0;
  bool interlaced_ = false;
  bool coversCanvas_ = false;
  std::uint32_t backgroundIndex_ = 0;
  int transparent_ = -1;  // the frame's transparent index, or none
  FrameInfo placed_;      // the frame's place, delay and disposal as read
  std::uint32_t linesRead_ = 0;
  std::uint64_t heldLines_ = 0;  // of interlacedFrame_, counted against the budget
  RowBuffer line_;               // one line of the frame
  RowBuffer interlacedFrame_;    // an interlaced frame, whole
  RowBuffer converted_;          // a canvas row as the reader hands it on
  std::uint64_t nextRow_ = 0;
  // Of the frames after the first: which one is in hand (the first is 1), its colours
  // (0xAARRGGBB), the next of its rows, and that row's pairs.
  std::uint64_t frameNumber_ = 1;
  std::array<std::uint32_t, 256> frameColours_{};
  std::uint32_t frameRow_ = 0;
  RowBuffer pairs_;
};

}  // namespace quorvel
