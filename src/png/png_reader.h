// PNG pictures, decoded by libspng row by row (an interlaced one whole).
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "core/byte_source.h"
#include "pixels/picture_reader.h"

struct spng_ctx;

namespace quorvel {

class PngReader final : public PictureReader {
 public:
  // `background` is the page's: alpha is composited over it.
  PngReader(ByteSource& source, std::uint32_t background, std::uint64_t mostPixels);
  ~PngReader() override;

  Failure readHeader() override;

 private:
  Failure decodeRow(const std::uint8_t*& row) override;
  // A stored row in the library's layout, converted to the reader's form.
  void convertRow(const std::uint8_t* decoded);
  // The composited colour of an 8-bit (0xRRGGBB) colour with its alpha.
  std::uint32_t shown(std::uint32_t colour, std::uint32_t alpha) const;

  struct ContextFree {
    void operator()(spng_ctx* ctx) const;
  };

  std::uint32_t background_;
  std::unique_ptr<spng_ctx, ContextFree> ctx_;
  // The header's values.
  std::uint32_t width_ = 0;
  std::uint32_t height_ = 0;
  unsigned depth_ = 0;
  unsigned colourType_ = 0;
  bool interlaced_ = false;
  bool transparency_ = false;  // a tRNS chunk in a grey or colour picture
  std::uint32_t transparentGrey_ = 0;
  std::array<std::uint32_t, 3> transparentColour_{};
  // The rows: one as the library writes it, and as the reader hands it on. An interlaced
  // picture is decoded whole into `whole_` first.
  std::uint64_t decodedRowBytes_ = 0;
  RowBuffer decoded_;
  RowBuffer converted_;
  RowBuffer whole_;
  std::uint64_t nextRow_ = 0;
};

}  // namespace quorvel
