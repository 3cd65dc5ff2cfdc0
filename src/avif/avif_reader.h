// AVIF pictures, decoded whole by libavif (dav1d beneath it): the primary image, or a sequence's
// first frame with the others counted, cropped, turned and mirrored as the file says; a
// monochrome one's numbers its stored samples.
#pragma once

#include <cstdint>
#include <vector>

#include "core/byte_source.h"
#include "pixels/held_picture.h"
#include "pixels/picture_reader.h"

struct avifDecoder;
struct avifRGBImage;

namespace quorvel {

class AvifReader final : public PictureReader {
 public:
  // `background` is the page's: alpha is composited over it.
  AvifReader(ByteSource& source, std::uint32_t background, std::uint64_t mostPixels);
  ~AvifReader() override;
  AvifReader(const AvifReader&) = delete;
  AvifReader& operator=(const AvifReader&) = delete;

  Failure readHeader() override;

 private:
  Failure decodeRow(const std::uint8_t*& row) override;
  // What a libavif result means for the picture.
  Failure failed(int result) const;
  // A monochrome picture's row: its stored samples' numbers, the library's grey as its colour.
  void greyRow(std::uint64_t y);

  std::uint32_t background_;
  std::vector<std::uint8_t> file_;
  avifDecoder* decoder_ = nullptr;
  std::unique_ptr<avifRGBImage> rgb_;
  HeldSamples samples_;  // the cropped picture, in the library's RGB(A)
  bool monochrome_ = false;
  const std::uint8_t* luma_ = nullptr;  // a monochrome picture's samples, cropped
  std::size_t lumaStride_ = 0;
  unsigned depth_ = 8;
  std::uint32_t width_ = 0;
  RowBuffer converted_;
  std::uint64_t nextRow_ = 0;
};

}  // namespace quorvel
