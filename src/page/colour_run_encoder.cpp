#include "page/colour_run_encoder.h"

#include <charconv>

namespace quorvel {

ColourRunEncoder::ColourRunEncoder(PageWriter& page, const BmpPicture& picture,
                                   std::int32_t digitOffset)
    : page_(page), palette_(picture.bitsPerPixel <= 8 ? picture.palette.data() : nullptr) {
  for (int digit = 0; digit < 10; ++digit) {
    char* first = text_[digit].data();
    const auto result =
        std::to_chars(first, first + text_[digit].size(), std::int64_t{digit} + digitOffset);
    numbers_[digit] = std::string_view(first, static_cast<std::size_t>(result.ptr - first));
  }
}

void ColourRunEncoder::openRun(PixelValue value) {
  runValue_ = value;
  runOpen_ = true;
  // Only the low 24 bits are a colour: a 32-bit pixel's fourth byte, or a colour-table entry's
  // reserved byte, would make a browser read the tag as another colour.
  const std::uint32_t colour = palette_ != nullptr ? palette_[value & 0xFF] : value;
  page_.put("</font><font color=");
  page_.putHex(colour & 0xFFFFFF, 6);
  page_.put('>');
}

}  // namespace quorvel
