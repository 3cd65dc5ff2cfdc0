// A BMP picture read in stages: the header, with every check its rows depend on, then the rows,
// top row first, into a sink.
#pragma once

#include <cstdint>

#include "bmp/bmp_picture.h"
#include "bmp/row_walk.h"
#include "core/byte_reader.h"
#include "core/failure.h"
#include "core/settings.h"
#include "pixels/image_info.h"
#include "pixels/pixel_run.h"

namespace quorvel {

class BmpDecoder {
 public:
  explicit BmpDecoder(ByteReader& input) : input_(input) {}

  Failure readHeader(const ReaderOptions& options) {
    if (Failure f =
            quorvel::readHeader(input_, picture_, pixelDataOffset_, options.formats, &rleStarts_)) {
      return f;
    }
    image_ = imageInfoOf(picture_);
    return {};
  }
  // Once readHeader() has succeeded.
  const ImageInfo& image() const { return image_; }
  PictureFacts facts() const { return factsOf(picture_); }

  // Every row into `sink`, until it wants no more. A sink that takes whole rows is handed them
  // straight from the read buffer where it says it takes them for this picture.
  template <PixelSink Sink>
  Failure decode(Sink& sink) {
    if constexpr (RowBlockSink<Sink>) {
      // Any layout but RLE's has its rows where the header says; the sink says whether it takes
      // them.
      if (picture_.encoding != Encoding::Rle8 && picture_.encoding != Encoding::Rle4 &&
          sink.takesWholeRows()) {
        return walkRowBlocks(input_, picture_, pixelDataOffset_, sink);
      }
    }
    return walkRows(input_, picture_, pixelDataOffset_, sink, &rleStarts_);
  }

 private:
  ByteReader& input_;
  BmpPicture picture_;
  std::uint32_t pixelDataOffset_ = 0;
  RleRowStarts rleStarts_;  // noted by the header's check of the codes
  ImageInfo image_;
};

}  // namespace quorvel
