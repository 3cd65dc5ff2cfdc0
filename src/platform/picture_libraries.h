// The picture libraries, opened when a picture first needs one rather than each time the program
// starts: the system's mapping and relocating of all of them cost every run about a millisecond,
// where the whole run on a small BMP takes under two. Where the build links them as usual
// (Windows, or QUORVEL_LATE_LIBRARIES off), they are always open.
#pragma once

#include <string>

namespace quorvel {

enum class PictureLibrary : unsigned char {
  Spng,
  Jpeg,
  Gif,
  Webp,
  WebpDemux,
  Exif,
  Tiff,
  Lcms2,
  Heif,
  Avif,
  Jxl,
  JxlThreads
};
inline constexpr unsigned kPictureLibraries = static_cast<unsigned>(PictureLibrary::JxlThreads) + 1;

// Opens `library` unless it is open already: "" once it is, else the system's reason, which
// names the library's file.
std::string openPictureLibrary(PictureLibrary library);

}  // namespace quorvel
