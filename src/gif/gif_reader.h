// GIF pictures, decoded by giflib: the first frame on its canvas, line by line (an interlaced one
// whole), and the other frames counted.
#pragma once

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

 private:
  Failure decodeRow(const std::uint8_t*& row) override;
  // The frame's next line, in the order the file stores them.
  Failure readLine(std::uint8_t* into);
  // Passes over the records after the first frame, counting the frames.
  void countOtherFrames();
  void passOverTheRest();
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
  RowBuffer line_;       // one line of the frame
  RowBuffer frame_;      // an interlaced frame, whole
  RowBuffer converted_;  // a canvas row as the reader hands it on
  std::uint64_t nextRow_ = 0;
};

}  // namespace quorvel
