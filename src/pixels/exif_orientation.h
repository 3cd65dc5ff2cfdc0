// The one EXIF tag the page needs: which way up the picture is stored.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "pixels/picture_reader.h"

namespace quorvel {

// The orientation (tag 0x0112 of IFD 0) that an EXIF block gives: a TIFF structure, with or
// without the "Exif\0\0" header that JPEG's APP1 puts before it. Upright for a block without the
// tag, a value outside 1 to 8, or a block that cannot be read.
Orientation exifOrientation(std::span<const std::uint8_t> exif);

}  // namespace quorvel
