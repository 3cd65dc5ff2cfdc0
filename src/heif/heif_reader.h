// HEIF pictures (HEIC above all, what phones save), decoded whole by libheif: the primary image,
// turned, mirrored and cropped as the file says, its grid's tiles put together; the file's other
// images counted.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/byte_source.h"
#include "pixels/held_picture.h"
#include "pixels/picture_reader.h"

struct heif_context;
struct heif_image;

namespace quorvel {

class HeifReader final : public PictureReader {
 public:
  // `background` is the page's: alpha is composited over it.
  HeifReader(ByteSource& source, std::uint32_t background, std::uint64_t mostPixels);
  ~HeifReader() override;
  HeifReader(const HeifReader&) = delete;
  HeifReader& operator=(const HeifReader&) = delete;

  Failure readHeader() override;

 private:
  Failure decodeRow(const std::uint8_t*& row) override;
  // What a libheif error means for the picture.
  Failure failed(int code, int subcode, const char* message) const;

  std::uint32_t background_;
  std::vector<std::uint8_t> file_;
  heif_context* context_ = nullptr;
  const heif_image* decoded_ = nullptr;
  HeldSamples samples_;
  std::uint32_t width_ = 0;
  RowBuffer converted_;
  std::uint64_t nextRow_ = 0;
};

}  // namespace quorvel
