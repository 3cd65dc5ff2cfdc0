// Tiny writers of the other formats' fixtures, through the libraries' own encoders: what each
// test needs of a PNG, a JPEG, a GIF or a WebP, and an EXIF block that turns a picture.
#pragma once

#include <cstdint>
#include <vector>

#include "bmp_builder.h"

namespace quorvel::test {

struct PngSpec {
  unsigned colourType = 2;  // 0 grey, 2 colour, 3 palette, 4 grey and alpha, 6 colour and alpha
  unsigned depth = 8;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint16_t> samples = {};  // row by row, every channel of every pixel
  std::vector<std::uint32_t> palette = {};  // 0xRRGGBB
  std::vector<std::uint8_t> paletteAlpha = {};
  bool transparentSample = false;  // a tRNS chunk for a grey or colour picture
  std::uint16_t transparent[3] = {};
  bool interlaced = false;
  Bytes exif = {};
  Bytes profile = {};  // an iCCP chunk's ICC profile
  bool srgb = false;   // an sRGB chunk
  // Private chunks of 1 MiB each, before the image data and after it.
  unsigned privateMiBBefore = 0;
  unsigned privateMiBAfter = 0;
};
Bytes makePng(const PngSpec& spec);

// A JPEG of `components` (1 grey, 3 colour, 4 CMYK as Adobe writes it) at the best quality.
// `samples` holds every component of every pixel, row by row (RGB for colour). An ICC profile is
// written in `profileChunks` APP2 markers.
Bytes makeJpeg(std::uint32_t width, std::uint32_t height, int components,
               const std::vector<std::uint8_t>& samples, const Bytes& exif = {},
               bool progressive = false, const Bytes& profile = {}, unsigned profileChunks = 1);

struct GifFrame {
  std::uint32_t left = 0;
  std::uint32_t top = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> indices = {};
  int transparent = -1;
  bool interlaced = false;
  int delay = 0;     // hundredths of a second
  int disposal = 0;  // the graphic control block's: 2 background, 3 previous
};
// A GIF on a canvas of `width` x `height` with a global colour table; its frames in order; a
// NETSCAPE2.0 loop count of `loops` (0 for ever) before them, where it is not negative.
Bytes makeGif(std::uint32_t width, std::uint32_t height, const std::vector<std::uint32_t>& palette,
              const std::vector<GifFrame>& frames, int backgroundIndex = 0, int loops = -1);

// A GIF comment extension of `bytes` bytes of text.
Bytes gifComment(std::size_t bytes);

// A lossless WebP of blue, green, red (and alpha) pixels; several frames make an animation.
Bytes makeWebp(std::uint32_t width, std::uint32_t height,
               const std::vector<std::vector<std::uint8_t>>& framesBgra, bool alpha,
               const Bytes& exif = {}, const Bytes& profile = {});

struct WebpFrame {
  std::uint32_t left = 0;  // even, as WebP's offsets must be
  std::uint32_t top = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::vector<std::uint8_t> bgra = {};
  int durationMs = 100;
  bool disposeToBackground = false;
  bool blend = false;
};
// An animation of these frames on a canvas of `width` x `height`, played `loops` times (0: for
// ever).
Bytes makeWebpFrames(std::uint32_t width, std::uint32_t height,
                     const std::vector<WebpFrame>& frames, bool alpha, int loops = 0);

// An animation of one frame of `width` x `height` (blue, green, red, alpha) at (`left`, `top`)
// on a canvas of `canvasWidth` x `canvasHeight`; the offsets are even, as WebP's must be.
Bytes makeWebpAnimation(std::uint32_t canvasWidth, std::uint32_t canvasHeight, std::uint32_t left,
                        std::uint32_t top, std::uint32_t width, std::uint32_t height,
                        const std::vector<std::uint8_t>& bgra, bool alpha);

struct TiffSpec {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  unsigned bits = 8;
  unsigned samples = 1;
  unsigned photometric = 1;  // 0 white is zero, 1 black is zero, 2 RGB, 3 palette, 5 CMYK
  std::vector<std::uint16_t> values = {};   // row by row, every sample of every pixel
  std::vector<std::uint32_t> palette = {};  // 0xRRGGBB, written as 16-bit entries
  unsigned extra = 0;                       // the last sample's kind: 1 associated, 2 alpha
  bool separate = false;                    // each sample in a plane of its own
  bool tiled = false;                       // in tiles of 16 x 16
  // 1 none, 5 LZW, 8 deflate, 32773 PackBits, 34925 LZMA, 50000 zstd
  unsigned compression = 1;
  unsigned orientation = 1;
  unsigned images = 1;        // the same picture again as further images
  unsigned sampleFormat = 1;  // 1 unsigned, 3 floating point
  Bytes profile = {};         // an ICC profile
};
// A TIFF through libtiff's own writer.
Bytes makeTiff(const TiffSpec& spec);

// A HEIF or AVIF picture, from RGB (or grey) samples with or without alpha, through the
// libraries' own encoders (libheif with x265, libavif with aom) at their best quality; none
// (empty) where the libraries were built to decode alone, as for Windows.
struct YuvSpec {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  unsigned depth = 8;  // 8, 10 or 12
  bool alpha = false;
  bool monochrome = false;  // AVIF: 4:0:0
  // Row by row, every channel of every pixel: red, green, blue (or grey), then alpha.
  std::vector<std::uint16_t> samples = {};
  Bytes profile = {};      // an ICC profile
  unsigned primaries = 0;  // code points, where not 0 and there is no profile
  unsigned transfer = 0;
  unsigned orientation = 1;   // HEIF: as an EXIF orientation, which libheif writes as irot and imir
  unsigned quarterTurns = 0;  // AVIF: irot, anticlockwise
  int mirror = -1;            // AVIF: imir, 0 top and bottom exchanged, 1 left and right
  bool crop = false;          // AVIF: a clap of the centre half
  unsigned frames = 1;        // AVIF: a sequence of this many frames, each the same picture
  bool grid = false;          // AVIF: the picture in a grid of 2 x 2 cells
  // Lossy at this quality (1 to 100) where not 0, as a camera or a phone writes it (an AVIF in
  // 4:2:0), else lossless (AVIF) or the best (HEIF).
  unsigned quality = 0;
};
Bytes makeHeif(const YuvSpec& spec);
Bytes makeAvif(const YuvSpec& spec);

// A JPEG XL picture through libjxl's encoder, lossless from the samples of `spec` (its
// monochrome for grey, depth 8 or 16, alpha, profile), or lossy in XYB; turned by an EXIF
// `orientation`, with `frames` frames of an animation.
struct JxlSpec {
  YuvSpec picture;
  bool lossy = false;
  unsigned orientation = 1;
  unsigned frames = 1;
};
Bytes makeJxl(const JxlSpec& spec);

// ICC profiles made by lcms2: a camera's wide gamut (Adobe RGB: its primaries, D65, gamma
// 563/256), and a grey one of gamma 1.8.
Bytes adobeRgbProfile();
Bytes greyProfile();
// An lcms2 profile (a cmsHPROFILE) as the bytes a file embeds; the profile is closed.
Bytes savedProfile(void* profile);

// A TIFF structure (little-endian) whose IFD 0 has the one Orientation tag.
Bytes exifOrientation(unsigned orientation);

}  // namespace quorvel::test
