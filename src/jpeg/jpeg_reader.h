// JPEG pictures, decoded by libjpeg-turbo a few scanlines at a time, top row first.
#pragma once

#include <cstdint>
#include <memory>

#include "core/byte_source.h"
#include "pixels/picture_reader.h"

namespace quorvel {

class JpegReader final : public PictureReader {
 public:
  JpegReader(ByteSource& source, std::uint64_t mostPixels);
  ~JpegReader() override;

  Failure readHeader() override;

  struct Decoder;  // the library's state, which must not move

 private:
  Failure decodeRow(const std::uint8_t*& row) override;
  // What the error that ended a library call means.
  Failure failed() const;

  std::unique_ptr<Decoder> decoder_;
  std::uint32_t width_ = 0;
  std::uint32_t height_ = 0;
  bool cmyk_ = false;
  bool invertedCmyk_ = false;  // Adobe's: 0 is full ink
  RowBuffer scanline_;         // as the library writes it
  RowBuffer converted_;        // CMYK as blue, green, red
};

}  // namespace quorvel
