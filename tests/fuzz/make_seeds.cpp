// Writes the fuzzer's seed corpus: small valid pictures of every depth, every header size, both
// row orders and odd widths. Usage: make_seeds FOLDER
#include <cstdio>
#include <filesystem>
#include <string>

#include "bmp_builder.h"
#include "picture_writers.h"

using quorvel::test::BmpSpec;
using quorvel::test::Rows;

namespace {

// Runs of about three, and colour tables whose reserved bytes are set.
Rows rows(int width, int height, int bits) {
  return quorvel::test::randomRows(width, height, bits, 3);
}

// The table gets a full two to the power of bits entries, so 8 gives 256. The argument need not be
// the picture's own depth: the short-table seed has 8-bit pixels but passes 2, which gives the
// four entries its colourCount states.
std::vector<std::uint32_t> table(int bits) {
  return quorvel::test::colourTable(std::size_t{1} << bits, 0x00051D3B, 0x5A000000);
}

}  // namespace

// Exactly one argument is accepted, and anything else returns 2 before a folder is touched. A
// folder that already exists is fine, but one that cannot be created throws out of main, since the
// overload without an error code is used.
int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const std::filesystem::path folder = argv[1];
  std::filesystem::create_directories(folder);
  int written = 0;
  for (const int bits : {1, 2, 4, 8, 24, 32}) {
    // Header 12 gives one file per depth and the other three sizes give two each, so the loops
    // write 7 files for each of 6 depths, 42 in all.
    for (const std::uint32_t header : {12u, 40u, 108u, 124u}) {
      for (const bool topDown : {false, true}) {
        if (header == 12 && topDown) continue;               // the OS/2 header has no top-down form
        // The depth and the row order both shift the width, so row padding varies between seeds.
        // At 24 bits, 24 % 5 is 4 and the width is 7: a row holds 21 bytes and needs three more to
        // end on a multiple of four. Its top-down twin is 11 wide.
        const int width = 3 + bits % 5 + (topDown ? 4 : 0);  // odd and even, not multiples of 8
        BmpSpec spec{.bitsPerPixel = bits,
                     .rows = rows(width, 3, bits),
                     .topDown = topDown,
                     .infoSize = header};
        // Only depths up to 8 store indices into a table. Pixels of 24 and 32 bits carry their
        // colours themselves, so their palette stays at the spec's default.
        if (bits <= 8) spec.palette = table(bits);
        // Depth, header size and row order must all be in the name, as in 8bit-40-topdown.bmp.
        // Without one of them, two seeds of the loops would share a path.
        const std::string name = std::to_string(bits) + "bit-" + std::to_string(header) +
                                 (topDown ? "-topdown" : "") + ".bmp";
        quorvel::test::writeFile(folder / name, quorvel::test::makeBmp(spec));
        ++written;
      }
    }
  }
  // A short colour table (biClrUsed) and the refusals' own field values, for the fuzzer to mutate.
  quorvel::test::writeFile(
      folder / "8bit-short-table.bmp",
      quorvel::test::makeBmp(
          {.bitsPerPixel = 8, .rows = rows(5, 2, 2), .colourCount = 4, .palette = table(2)}));
  quorvel::test::writeFile(folder / "16bit.bmp",
                           quorvel::test::makeBmp({.bitsPerPixel = 16, .rows = rows(3, 2, 16)}));
  // What the option command line reads besides: RLE (codes of every kind), bit fields.
  quorvel::test::writeFile(folder / "rle8.bmp", quorvel::test::makeRle(rows(9, 4, 8), 8, table(8)));
  quorvel::test::writeFile(folder / "rle4.bmp", quorvel::test::makeRle(rows(7, 3, 4), 4, table(4)));
  // An encoded run, an absolute run with its padding, a delta within the row and one up a row,
  // an end of line, a run past the row's end, the end of the bitmap.
  quorvel::test::writeFile(folder / "rle8-codes.bmp",
                           quorvel::test::makeBmp({.bitsPerPixel = 8,
                                                   .compression = 1,
                                                   .palette = table(8),
                                                   .encoded = {2, 5, 0, 3, 1, 2, 3, 0, 0, 2, 1, 0,
                                                               0, 2, 1, 1, 1, 9, 0, 0, 9, 4, 0, 1},
                                                   .encodedWidth = 6,
                                                   .encodedHeight = 4}));
  // A claim of far more pixels than its codes can set, which must be refused.
  quorvel::test::writeFile(folder / "rle8-huge-claim.bmp",
                           quorvel::test::makeBmp({.bitsPerPixel = 8,
                                                   .compression = 1,
                                                   .palette = table(1),
                                                   .encoded = {0, 2, 255, 255, 0, 1},
                                                   .encodedWidth = 60000,
                                                   .encodedHeight = 60000}));
  // Compression 3 means the channels are placed by masks. These take the top five bits, the middle
  // six and the low five, which together fill the 16 bits with no overlap.
  quorvel::test::writeFile(folder / "16bit-565.bmp",
                           quorvel::test::makeBmp({.bitsPerPixel = 16,
                                                   .rows = rows(5, 3, 16),
                                                   .compression = 3,
                                                   .masks = {0xF800, 0x7E0, 0x1F}}));
  // Ten bits per channel: bits 20 to 29, 10 to 19 and 0 to 9. The top two bits belong to no mask,
  // and each channel is wider than the eight bits of a page colour.
  quorvel::test::writeFile(folder / "32bit-101010.bmp",
                           quorvel::test::makeBmp({.bitsPerPixel = 32,
                                                   .rows = rows(4, 3, 32),
                                                   .compression = 3,
                                                   .masks = {0x3FF00000, 0xFFC00, 0x3FF}}));
  // Compression 6 adds a fourth mask, for alpha. The first mask is the lowest byte, so red comes
  // first in memory, the reverse of the usual blue-first order of BMP pixels.
  quorvel::test::writeFile(folder / "32bit-alpha-108.bmp",
                           quorvel::test::makeBmp({.bitsPerPixel = 32,
                                                   .rows = rows(3, 3, 32),
                                                   .infoSize = 108,
                                                   .compression = 6,
                                                   .masks = {0xFF, 0xFF00, 0xFF0000, 0xFF000000}}));
  // The nine files since the loops went straight through writeFile, which does not count. Adding
  // or removing one of them means changing this number; from here on, save counts for itself.
  written += 9;
  // The other formats, each decoder's paths: every PNG colour type (and one interlaced, one
  // turned by EXIF), grey, colour and CMYK JPEG (one progressive, one turned), a GIF frame inside
  // its canvas and an interlaced one, a WebP with alpha and an animated one.
  using quorvel::test::Bytes;
  // Captures by reference, so each call raises main's own counter along with writing the file.
  const auto save = [&](const std::string& name, const Bytes& bytes) {
    quorvel::test::writeFile(folder / name, bytes);
    ++written;
  };
  for (const auto& [type, depth] :
       {std::pair{0u, 1u}, {0u, 16u}, {2u, 8u}, {2u, 16u}, {3u, 4u}, {4u, 8u}, {6u, 16u}}) {
    // Samples per pixel by PNG colour type: 2 is RGB, 4 is grey with alpha, 6 is RGB with alpha.
    // Types 0 and 3, grey and palette index, have one.
    const unsigned channels = type == 2 ? 3 : type == 4 ? 2 : type == 6 ? 4 : 1;
    quorvel::test::PngSpec spec{type, depth, 5, 3};
    for (std::size_t i = 0; i < std::size_t{5} * 3 * channels; ++i) {
      // Multiplying by an odd number and wrapping at a power of two passes through every value of
      // the depth before repeating, given enough samples. At depth 8, sample 7 is 259 % 256 = 3.
      // At depth 16 these few samples never reach the wrap.
      spec.samples.push_back(static_cast<std::uint16_t>((i * 37) % (1u << depth)));
    }
    if (type == 3) spec.palette = {0x102030, 0x405060, 0x708090, 0xA0B0C0};
    // Two alpha values for four colours: PNG lets the transparency list be shorter than the
    // palette, and the entries past its end count as opaque.
    if (type == 3) spec.paletteAlpha = {255, 128};
    save("png-" + std::to_string(type) + "-" + std::to_string(depth) + ".png",
         quorvel::test::makePng(spec));
    if (type == 2 && depth == 8) {
      spec.interlaced = true;
      save("png-interlaced.png", quorvel::test::makePng(spec));
      // The spec is reused, so interlacing is switched off again to let the next seed differ from
      // the plain one by its orientation alone.
      spec.interlaced = false;
      // Orientation 6 is a quarter turn, so the stored 5 by 3 picture is shown as 3 by 5.
      spec.exif = quorvel::test::exifOrientation(6);
      save("png-exif-6.png", quorvel::test::makePng(spec));
    }
  }
  for (const int components : {1, 3, 4}) {
    std::vector<std::uint8_t> samples(std::size_t{9} * 6 * static_cast<unsigned>(components));
    // The cast wraps at 256: sample 12 is 276, stored as 20.
    for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<std::uint8_t>(i * 23);
    save("jpeg-" + std::to_string(components) + ".jpg",
         quorvel::test::makeJpeg(9, 6, components, samples));
    if (components == 3) {
      save("jpeg-progressive-exif-8.jpg",
           quorvel::test::makeJpeg(9, 6, 3, samples, quorvel::test::exifOrientation(8), true));
    }
  }
  const std::vector<std::uint32_t> palette = {0x000000, 0xFF0000, 0x00FF00, 0x0000FF};
  std::vector<std::uint8_t> indices(std::size_t{4} * 3);
  // The frames that use these indices are four wide, so each of their three rows reads 0, 1, 2, 3,
  // and no index passes the four palette entries.
  for (std::size_t i = 0; i < indices.size(); ++i) indices[i] = static_cast<std::uint8_t>(i % 4);
  // A 4 by 3 frame at (1, 1) on a 6 by 5 canvas leaves a border of one pixel on every side that
  // the frame does not cover.
  save("gif-inside.gif", quorvel::test::makeGif(6, 5, palette, {{1, 1, 4, 3, indices, 2}}, 3));
  // The first frame is interlaced and the second is not, over the same indices. With three rows,
  // GIF's passes store row 0, then 2, then 1.
  save("gif-interlaced-frames.gif",
       quorvel::test::makeGif(4, 3, palette,
                              {{0, 0, 4, 3, indices, -1, true}, {0, 0, 4, 3, indices}}));
  // An animation of every disposal, a transparent index and a frame past the canvas's edge, played
  // twice.
  save("gif-animation.gif",
       quorvel::test::makeGif(4, 40, palette,
                              {{0, 0, 4, 40, std::vector<std::uint8_t>(160, 1), -1, false, 10, 0},
                               {0, 33, 4, 3, indices, -1, false, 5, 2},
                               {1, 0, 4, 3, indices, 2, false, 0, 3},
                               {2, 38, 4, 3, indices, -1, true, 7, 0}},
                              3, 1));
  std::vector<std::uint8_t> bgra(std::size_t{5} * 4 * 4);
  // Every fourth byte is alpha, so the pixels differ in opacity as well: the first has 3 * 41 + 1
  // = 124, the second 288 wrapped to 32.
  for (std::size_t i = 0; i < bgra.size(); ++i) bgra[i] = static_cast<std::uint8_t>(i * 41 + 1);
  save("webp-alpha.webp", quorvel::test::makeWebp(5, 4, {bgra}, true));
  save("webp-animated.webp", quorvel::test::makeWebp(5, 4, {bgra, bgra}, false));
  // TIFF: strips and tiles, planes stored apart, the kinds of sample, alpha, further images.
  const auto tiff = [&](const std::string& name, quorvel::test::TiffSpec spec) {
    // The size is set here whatever the caller gave. TIFF tile sides are multiples of 16, so 20 by
    // 17 cannot be filled by whole tiles, and those at the right and bottom edges are partly
    // padding.
    spec.width = spec.tiled ? 20 : 6;
    spec.height = spec.tiled ? 17 : 4;
    // Samples are stored in 16 bits, so a spec's depth must not exceed 16.
    const std::uint32_t max = (1u << spec.bits) - 1;
    for (std::size_t i = 0; i < std::size_t{spec.width} * spec.height * spec.samples; ++i) {
      spec.values.push_back(static_cast<std::uint16_t>((i * 37) % (max + 1)));
    }
    if (spec.photometric == 3) {
      // One entry per possible sample. The product is taken before the mask, which keeps 24 bits
      // and first matters at entry 16, where 0x1020300 becomes 0x020300; the 4-bit seed stops at
      // 15.
      for (std::uint32_t i = 0; i <= max; ++i) spec.palette.push_back(i * 0x102030u & 0xFFFFFF);
    }
    save(name, quorvel::test::makeTiff(spec));
  };
  tiff("tiff-rgb-lzw.tif", {.samples = 3, .photometric = 2, .compression = 5});
  tiff("tiff-grey-1.tif", {.bits = 1});
  tiff("tiff-grey-16-pages.tif", {.bits = 16, .images = 2});
  tiff("tiff-palette-4-tiles.tif", {.bits = 4, .photometric = 3, .tiled = true});
  tiff("tiff-cmyk-planes.tif", {.samples = 4, .photometric = 5, .separate = true});
  // The fourth sample is declared by extra = 2 as alpha that the colours have not been multiplied
  // by.
  tiff("tiff-alpha-16-deflate.tif",
       {.bits = 16, .samples = 4, .photometric = 2, .extra = 2, .compression = 8});
  tiff("tiff-turned-7.tif", {.samples = 3, .photometric = 2, .orientation = 7});
  tiff("tiff-zstd.tif", {.samples = 3, .photometric = 2, .compression = 50000});
  tiff("tiff-lzma.tif", {.bits = 4, .compression = 34925});
  // HEIF, AVIF and JPEG XL: depths, alpha, grey, a grid, turns and crops, sequences.
  const auto yuv = [](std::uint32_t width, std::uint32_t height, unsigned depth, bool alpha,
                      bool monochrome) {
    quorvel::test::YuvSpec spec{width, height, depth, alpha, monochrome};
    // One plane for grey or three for colour, and one more for alpha: the grey picture with alpha
    // has 2.
    const unsigned channels = (monochrome ? 1 : 3) + (alpha ? 1 : 0);
    const std::uint32_t max = (1u << depth) - 1;
    for (std::uint32_t i = 0; i < width * height * channels; ++i) {
      spec.samples.push_back(static_cast<std::uint16_t>((i * 37) % (max + 1)));
    }
    return spec;
  };
  save("heif-8.heic", quorvel::test::makeHeif(yuv(9, 6, 8, false, false)));
  save("heif-10-alpha.heic", quorvel::test::makeHeif(yuv(9, 6, 10, true, false)));
  quorvel::test::YuvSpec turned = yuv(9, 6, 8, false, false);
  turned.orientation = 5;
  save("heif-turned-5.heic", quorvel::test::makeHeif(turned));
  save("avif-8.avif", quorvel::test::makeAvif(yuv(9, 6, 8, false, false)));
  save("avif-mono-10-alpha.avif", quorvel::test::makeAvif(yuv(9, 6, 10, true, true)));
  // Larger than the other seeds because grid tiles are expected to be at least 64 pixels a side;
  // 128 leaves room for two each way.
  quorvel::test::YuvSpec grid = yuv(128, 128, 8, false, false);
  grid.grid = true;
  save("avif-grid.avif", quorvel::test::makeAvif(grid));
  quorvel::test::YuvSpec cropped = yuv(12, 8, 8, false, false);
  // Crop, turn and mirror together test their order: HEIF-family files crop first, then turn, then
  // mirror, and another order can give a different picture.
  cropped.crop = true;
  cropped.quarterTurns = 3;
  cropped.mirror = 1;
  save("avif-cropped-turned.avif", quorvel::test::makeAvif(cropped));
  quorvel::test::YuvSpec sequence = yuv(9, 6, 8, false, false);
  // Set after yuv has run, so samples still holds the values of one picture only.
  sequence.frames = 3;
  save("avif-sequence.avif", quorvel::test::makeAvif(sequence));
  quorvel::test::YuvSpec pq = yuv(9, 6, 10, false, false);
  // Primaries 9 and transfer 16 are the standard code points for BT.2020 colours and the PQ curve.
  pq.primaries = 9;
  pq.transfer = 16;
  save("avif-pq.avif", quorvel::test::makeAvif(pq));
  save("jxl-8.jxl", quorvel::test::makeJxl({yuv(9, 6, 8, false, false)}));
  save("jxl-lossy.jxl", quorvel::test::makeJxl({yuv(17, 11, 8, false, false), true}));
  save("jxl-grey-16-alpha.jxl", quorvel::test::makeJxl({yuv(9, 6, 16, true, true)}));
  save("jxl-turned-7.jxl", quorvel::test::makeJxl({yuv(9, 6, 8, false, false), false, 7}));
  quorvel::test::JxlSpec jxlPq{yuv(9, 6, 16, false, false)};
  jxlPq.picture.primaries = 9;
  jxlPq.picture.transfer = 16;
  save("jxl-pq.jxl", quorvel::test::makeJxl(jxlPq));
  // The fields are given by position, so the defaults false and the upright orientation 1 have to
  // be spelled out to reach the frame count.
  save("jxl-animated.jxl", quorvel::test::makeJxl({yuv(9, 6, 8, true, false), false, 1, 3}));
  // Colour profiles in every carrier.
  const quorvel::test::Bytes adobe = quorvel::test::adobeRgbProfile();
  std::vector<std::uint8_t> rgb(std::size_t{9} * 6 * 3);
  for (std::size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<std::uint8_t>(i * 29);
  save("profile-jpeg-chunks.jpg", quorvel::test::makeJpeg(9, 6, 3, rgb, {}, false, adobe, 3));
  quorvel::test::PngSpec iccp{2, 8, 9, 6};
  iccp.samples.assign(rgb.begin(), rgb.end());
  iccp.profile = adobe;
  save("profile-png.png", quorvel::test::makePng(iccp));
  // Type, samples and profile change together: a grey PNG needs one sample per pixel, so the 162
  // values are cut to 54, and its profile must be a grey one too.
  iccp.colourType = 0;
  iccp.samples.resize(std::size_t{9} * 6);
  iccp.profile = quorvel::test::greyProfile();
  save("profile-png-grey.png", quorvel::test::makePng(iccp));
  save("profile-webp.webp", quorvel::test::makeWebp(5, 4, {bgra}, true, {}, adobe));
  // Built without the tiff helper, which would force a 6 by 4 size and append its own pattern to
  // the values.
  quorvel::test::TiffSpec profiled{.width = 9, .height = 6, .samples = 3, .photometric = 2};
  profiled.values.assign(rgb.begin(), rgb.end());
  profiled.profile = adobe;
  save("profile-tiff.tif", quorvel::test::makeTiff(profiled));
  quorvel::test::YuvSpec heifProfile = yuv(9, 6, 8, false, false);
  heifProfile.profile = adobe;
  save("profile-heif.heic", quorvel::test::makeHeif(heifProfile));
  // The total is 99: 42 from the loops, 9 added by hand and 48 through save.
  std::printf("%d seeds written to %s\n", written, folder.c_str());
  return 0;
}
