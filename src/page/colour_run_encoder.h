// The page body: each pixel becomes its value's last decimal digit plus the widening offset, and
// a font tag is written only where the pixel value changes.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "bmp/bmp_picture.h"
#include "page/page_writer.h"

namespace quorvel {

class ColourRunEncoder {
 public:
  ColourRunEncoder(PageWriter& page, const BmpPicture& picture, std::int32_t digitOffset);

  void beginRow() { page_.put("<br>\r\n"); }

  void putPixel(PixelValue value) {
    // The first pixel always opens a run of its own: the head's colour-0 font is not the colour
    // of index 0 in a colour table.
    if (value != runValue_ || !runOpen_) openRun(value);
    page_.put(numbers_[value % 10]);
  }

 private:
  void openRun(PixelValue value);

  PageWriter& page_;
  const std::uint32_t* palette_;  // null for 24- and 32-bit pictures
  PixelValue runValue_ = 0;
  bool runOpen_ = false;
  std::array<std::array<char, 12>, 10> text_{};
  std::array<std::string_view, 10> numbers_{};
};

static_assert(PixelSink<ColourRunEncoder>);

}  // namespace quorvel
