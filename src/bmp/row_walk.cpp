/*
 * Turns a picture's signed height, width and bit depth into the row layout that the row walks seek
 * by.
 */
#include "bmp/row_walk.h"

namespace quorvel {

RowLayout rowLayout(const BmpPicture& picture) {
  RowLayout layout;
  layout.topDown = picture.height < 0;
  // Unsigned 64-bit negation cannot overflow: a height of -5 gives 5 rows.
  layout.rowCount = layout.topDown ? 0 - static_cast<std::uint64_t>(picture.height)
                                   : static_cast<std::uint64_t>(picture.height);
  const std::uint64_t bits = picture.bitsPerPixel > 0
                                 ? static_cast<std::uint64_t>(picture.bitsPerPixel) *
                                       static_cast<std::uint32_t>(picture.width)
                                 : 0;
  // Rows are padded to a multiple of four bytes.
  layout.stride = (bits + 31) / 32 * 4;
  // Without the padding: three 24-bit pixels take 9 bytes of a 12-byte stride.
  layout.pixelBytes = (bits + 7) / 8;
  return layout;
}

}  // namespace quorvel
