// PNG, JPEG, GIF, WebP and TIFF as the option command line reads them: each fixture is written by
// the format's own library, read back by the program, and its page checked against the rules
// spelled out here pixel by pixel (the number of each pixel, and the colour the page shows for it).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <avif/avif.h>
#include <jpeglib.h>
#include <jxl/decode.h>
#include <libheif/heif.h>

#include "app/messages.h"
#include "bmp_builder.h"
#include "core/byte_source.h"
#include "formats/formats.h"
#include "page/colour_run_encoder.h"
#include "page/conversion.h"
#include "page_body.h"
#include "picture_writers.h"
#include "pixels/fitted_size.h"
#include "pixels/picture_reader.h"
#include "pixels/shown_colour.h"
#include "recording_sink.h"

namespace quorvel {
namespace {

using test::Bytes;

// A pixel as the page should show it: its number and its colour.
struct Shown {
  // The page prints only the last decimal digit of this, but two pixels with different numbers
  // count as different even when their digits agree.
  std::uint32_t number = 0;
  // Packed as 0xRRGGBB, already laid over the page's background where the pixel has alpha.
  std::uint32_t colour = 0;
  bool operator==(const Shown&) const = default;
};
using Grid = std::vector<std::vector<Shown>>;

// The defaults give a black page at the picture's own size. Tests that pass no columns compare
// pixel for pixel, so 0 columns has to leave the picture unfitted.
Settings every(std::uint32_t background = kBlackBackground, std::uint32_t columns = 0) {
  Settings settings;
  settings.style = {background, 0};
  settings.fit.columns = columns;
  settings.reader.formats = Formats::Every;
  return settings;
}

using test::body;

// A tag wherever the number or the colour changes, and before the first pixel.
std::string expectedBody(const Grid& grid) {
  std::string text;
  bool first = true;
  Shown previous;
  // `first` and `previous` live outside this loop, so the tag state runs on from one row into the
  // next: a row that starts with the pixel the last row ended on gets its line break but no new
  // tag.
  for (const auto& row : grid) {
    text += "<br>\r\n";
    for (const Shown& pixel : row) {
      // Both halves of the pixel are compared, and the whole number, not its printed digit.
      // Numbers 3 and 13 of one colour both print as 3, yet a tag stands between them.
      if (first || !(pixel == previous)) {
        // The text takes 26 characters with a six-digit colour and 28 if the value fills all 32
        // bits, so 40 holds it with its terminator either way.
        char tag[40];
        std::snprintf(tag, sizeof tag, "</font><font color=%06x>", pixel.colour);
        text += tag;
      }
      // A direct colour's number is the packed colour itself: 0x102030 is 1056816 in decimal, so
      // it prints as 6.
      text += std::to_string(pixel.number % 10);
      first = false;
      previous = pixel;
    }
  }
  return text;
}

// With no `failure` given the conversion is expected to succeed, and a failure is recorded against
// the running test with its kind and reason. A caller that passes one takes over that check and
// must look at the kind itself. The page comes back in both cases, so a caller expecting a refusal
// should not compare it.
std::string convert(const Bytes& bytes, const Settings& settings = every(),
                    Failure* failure = nullptr) {
  std::string page;
  const Failure f = convertBytes(bytes, "p", settings, page);
  if (failure != nullptr) *failure = f;
  EXPECT_TRUE(failure != nullptr || !f) << static_cast<int>(f.kind) << " " << f.reason;
  return page;
}

// The page of `file` on white draws `expected`, and its facts give that picture's size and `bits`.
void expectPageOf(const Bytes& file, const Grid& expected, unsigned bits) {
  // `expected` has to be built on the white background too. On white, alpha that was ignored or
  // laid over black would give other colours than the expected ones.
  const std::string page = convert(file, every(kWhiteBackground));
  EXPECT_EQ(body(page), expectedBody(expected));
  // The size is taken from the grid as it is shown, after any turn or crop, so this also checks
  // that the facts state the upright picture. The grid needs at least one row.
  EXPECT_NE(page.find("Width - " + std::to_string(expected[0].size()) + ", Height - " +
                      std::to_string(expected.size()) + " Bits per pixel: " + std::to_string(bits)),
            std::string::npos)
      << page.substr(page.size() - 200);
}

// The model's rules at a few values worked out by hand, so that a rule and its spelled-out twin
// below cannot drift together.
TEST(Rules, HoldAtLiteralValues) {
  // 427 * 80 / 640 is 53.4, so 53 rows. With the last argument false the rows are halved before
  // rounding: 26.7 gives 27.
  EXPECT_EQ(fittedSize(640, 427, 80, true).columns, 80u);
  EXPECT_EQ(fittedSize(640, 427, 80, true).rows, 53u);
  EXPECT_EQ(fittedSize(640, 427, 80, false).rows, 27u);
  // 1 * 80 / 2000 is 0.04, which would round to no rows at all.
  EXPECT_EQ(fittedSize(1000, 1, 80, false).rows, 1u);  // at least one
  // 16-bit samples to 8 bits, rounded to nearest: (v * 255 + 32767) div 65535.
  for (const auto& [v, eight] :
       {std::pair{0u, 0u}, {128u, 0u}, {129u, 1u}, {32896u, 128u}, {65535u, 255u}}) {
    // 128 and 129 sit on either side of the first rounding step: 128 * 255 + 32767 = 65407 is
    // still below 65535, while 129 * 255 + 32767 = 65662 is past it.
    EXPECT_EQ(reduce16(v), eight) << v;
  }
  // Grey samples of fewer bits widened, rounded half up.
  EXPECT_EQ(widenSample(1, 1), 255u);
  // Two bits have a maximum of 3, and 255 / 3 is exactly 85 a step; four bits step by 17, so 7
  // gives 119.
  EXPECT_EQ(widenSample(1, 2), 85u);
  EXPECT_EQ(widenSample(2, 2), 170u);
  EXPECT_EQ(widenSample(7, 4), 119u);
  // Alpha over the background, each channel rounded to nearest.
  EXPECT_EQ(composite(0xFF0000, 128, 0x000000), 0x800000u);
  // 255 * 127 + 127 = 32512, and divided by 255 that is 127, or 0x7F. The case above weighs 255 by
  // 128 instead and reaches 0x80, so the pair shows which side the alpha belongs to.
  EXPECT_EQ(composite(0x000000, 128, 0xFFFFFF), 0x7F7F7Fu);
  // The ends must be exact: alpha 0 leaves the background untouched and alpha 255 leaves the
  // colour untouched, with no rounding drift.
  EXPECT_EQ(composite(0x123456, 0, 0xABCDEF), 0xABCDEFu);
  EXPECT_EQ(composite(0x123456, 255, 0xABCDEF), 0x123456u);
}

// The rules, spelled out.
std::uint32_t reduce(std::uint32_t v) {
  // The largest sample gives 65535 * 255 + 32767, which fits in 32 bits, so no wider type is
  // needed for 16-bit samples.
  return (v * 255 + 32767) / 65535;
}
std::uint32_t widen(std::uint32_t v, unsigned bits) {
  // `bits` must be at least 1, or the division below is by zero. At one bit the maximum is 1 and
  // half of it is 0, so the samples map to 0 and 255 exactly; at 16 bits the result equals that of
  // reduce().
  const std::uint32_t max = (1u << bits) - 1;
  return (v * 255 + max / 2) / max;
}
// Blends red, green and blue in turn, each rounded to nearest. `alpha` must not exceed 255,
// because 255 - alpha is unsigned and would wrap. Bits of `colour` above the low 24 are ignored.
std::uint32_t over(std::uint32_t colour, std::uint32_t alpha, std::uint32_t background) {
  std::uint32_t shown = 0;
  for (int shift = 16; shift >= 0; shift -= 8) {
    const std::uint32_t c = (colour >> shift) & 0xFF;
    const std::uint32_t b = (background >> shift) & 0xFF;
    shown |= ((c * alpha + b * (255 - alpha) + 127) / 255) << shift;
  }
  return shown;
}
// `level` must already be an 8-bit value; anything larger would spill into the next channel.
std::uint32_t greyOf(std::uint32_t level) {
  return level << 16 | level << 8 | level;
}

// What a PNG's page shows, by the rules for its colour type.
Grid expectedPng(const test::PngSpec& spec, std::uint32_t background) {
  // Types 0 and 3 carry one sample a pixel: a grey level or a palette index.
  const unsigned channels = spec.colourType == 2   ? 3
                            : spec.colourType == 4 ? 2
                            : spec.colourType == 6 ? 4
                                                   : 1;
  // Used for colour channels and for alpha, which PNG stores at 8 or 16 bits only, so a sample
  // that is not 16 bits deep is already right. Grey, which can be shallower, goes through widen()
  // instead.
  const auto eight = [&](std::uint32_t v) { return spec.depth == 16 ? reduce(v) : v; };
  Grid grid(spec.height);
  for (std::uint32_t y = 0; y < spec.height; ++y) {
    for (std::uint32_t x = 0; x < spec.width; ++x) {
      const std::uint16_t* s = &spec.samples[(std::size_t{y} * spec.width + x) * channels];
      Shown pixel;
      std::uint32_t alpha = 255;
      switch (spec.colourType) {
        case 3:
          pixel.number = s[0];
          // An index beyond the palette's end is expected to show black rather than to fail.
          pixel.colour = s[0] < spec.palette.size() ? spec.palette[s[0]] : 0;
          // The alpha list may be shorter than the palette; entries past its end stay opaque.
          if (s[0] < spec.paletteAlpha.size()) alpha = spec.paletteAlpha[s[0]];
          break;
        case 0:
        case 4:
          // The number is the sample as stored, at its own depth, while the colour is brought to 8
          // bits. A white 16-bit pixel therefore prints the last digit of 65535, not of 255.
          pixel.number = s[0];
          pixel.colour = greyOf(spec.depth == 16 ? reduce(s[0]) : widen(s[0], spec.depth));
          if (spec.colourType == 4) alpha = eight(s[1]);
          // Compared at the stored depth, before any reduction. 65534 and 65535 both reduce to
          // 255, but only the one that equals the transparent sample disappears.
          if (spec.transparentSample && s[0] == spec.transparent[0]) alpha = 0;
          break;
        default:
          pixel.colour = eight(s[0]) << 16 | eight(s[1]) << 8 | eight(s[2]);
          // Taken before the alpha is applied below, so the number is the picture's own colour and
          // does not change with the page's background; only the shown colour does.
          pixel.number = pixel.colour;
          if (spec.colourType == 6) alpha = eight(s[3]);
          if (spec.transparentSample && s[0] == spec.transparent[0] &&
              s[1] == spec.transparent[1] && s[2] == spec.transparent[2]) {
            alpha = 0;
          }
          break;
      }
      pixel.colour = over(pixel.colour, alpha, background);
      grid[y].push_back(pixel);
    }
  }
  return grid;
}

// Samples of every channel, varied, with values of every depth's extremes among them.
std::vector<std::uint16_t> samples(std::size_t count, unsigned depth, unsigned seed) {
  // `depth` may go up to 16, the width of the samples returned.
  const std::uint32_t max = (1u << depth) - 1;
  std::vector<std::uint16_t> out(count);
  // The sequence depends on the arguments alone, so a failing case gives the same picture on every
  // run. The unsigned arithmetic wraps by design of the generator.
  std::uint32_t state = seed * 2654435761u + 1;
  for (std::size_t i = 0; i < count; ++i) {
    // The low bits of such a generator repeat after a short period, so the sample is taken from
    // bit 8 upwards. Where i % 7 is 0 or 1 the previous sample is copied instead, which makes
    // samples 6, 7 and 8 equal, then 13, 14 and 15.
    state = state * 1103515245u + 12345u;
    // Runs of equal samples now and then, so that tags are also left out.
    out[i] = i % 7 < 2 && i > 0 ? out[i - 1] : static_cast<std::uint16_t>((state >> 8) % (max + 1));
  }
  // The random values may miss the ends of the range, so the first sample is forced to 0 and the
  // last to the maximum. `count` must be at least 1.
  out[0] = 0;
  out[count - 1] = static_cast<std::uint16_t>(max);
  return out;
}

struct PngCase {
  const char* name;
  // PNG's own codes: 0 grey, 2 colour, 3 palette, 4 grey with alpha, 6 colour with alpha.
  unsigned colourType;
  unsigned depth;
  bool transparency = false;  // tRNS: palette alphas, or one transparent grey or colour
  // expectedPng() does not look at this: an interlaced file must give the same page as a plain
  // one.
  bool interlaced = false;
};

class Png : public testing::TestWithParam<PngCase> {};

// Builds one picture from the case, writes it with makePng(), and compares the program's page with
// the page worked out from the samples themselves. No decoder stands between the samples and the
// expectation, which works because PNG is lossless.
TEST_P(Png, DrawsEachColourTypeByTheRules) {
  const PngCase& c = GetParam();
  // At 1, 2 and 4 bits a row of 13 samples takes 13, 26 and 52 bits, none of them whole bytes, so
  // the unused bits at a row's end must be skipped properly.
  test::PngSpec spec{c.colourType, c.depth, 13, 5};
  const unsigned channels = c.colourType == 2   ? 3
                            : c.colourType == 4 ? 2
                            : c.colourType == 6 ? 4
                                                : 1;
  spec.samples = samples(std::size_t{spec.width} * spec.height * channels, c.depth, c.colourType);
  spec.interlaced = c.interlaced;
  if (c.colourType == 3) {
    // One entry for every value the depth can hold, so no sample of this test points past the
    // palette.
    for (std::uint32_t i = 0; i < (1u << c.depth); ++i) {
      // At depth 8 the value passes 0xFFFFFF from entry 48 on. The expected colour still has six
      // digits, because over() reads only the low three bytes.
      spec.palette.push_back(0x102030 + i * 0x050301);
      // Entry 0 gets alpha 0 and is wholly transparent; the next ones get 37, 74 and 111, and past
      // entry 6 the value wraps within a byte.
      if (c.transparency) spec.paletteAlpha.push_back(static_cast<std::uint8_t>(i * 37));
    }
  } else if (c.transparency) {
    spec.transparentSample = true;
    // The transparent colour is copied from the fourth pixel, so at least one pixel of the picture
    // is sure to match it. For grey, k % channels is 0 each time and the one grey is repeated in
    // all three places.
    for (unsigned k = 0; k < 3; ++k)
      spec.transparent[k] = spec.samples[channels * 3 + k % channels];
  }
  const Bytes png = test::makePng(spec);
  ASSERT_FALSE(png.empty());
  // Two backgrounds, because over a single one a pixel with the wrong alpha could still happen to
  // show the right colour.
  for (const std::uint32_t background : {kBlackBackground, kWhiteBackground}) {
    EXPECT_EQ(body(convert(png, every(background))), expectedBody(expectedPng(spec, background)))
        << std::hex << background;
  }
}

// The names become part of the test names, so they have to be unique and made of letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(
    ColourTypes, Png,
    testing::Values(PngCase{"Palette1", 3, 1}, PngCase{"Palette2Alpha", 3, 2, true},
                    PngCase{"Palette4", 3, 4}, PngCase{"Palette8Alpha", 3, 8, true},
                    PngCase{"Grey1", 0, 1}, PngCase{"Grey2Transparent", 0, 2, true},
                    PngCase{"Grey4", 0, 4}, PngCase{"Grey8", 0, 8},
                    PngCase{"Grey16Transparent", 0, 16, true}, PngCase{"GreyAlpha8", 4, 8},
                    PngCase{"GreyAlpha16", 4, 16}, PngCase{"Colour8", 2, 8},
                    PngCase{"Colour8Transparent", 2, 8, true}, PngCase{"Colour16", 2, 16},
                    PngCase{"ColourAlpha8", 6, 8}, PngCase{"ColourAlpha16", 6, 16},
                    PngCase{"Colour8Interlaced", 2, 8, false, true},
                    PngCase{"Palette4Interlaced", 3, 4, true, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Png, FactsAreThePicturesOwn) {
  // Four channels of 16 bits: the facts must state the 64 bits of the file, not the 32 or 24 that
  // are left once the samples are reduced for the page.
  test::PngSpec spec{6, 16, 3, 2};
  spec.samples = samples(std::size_t{3} * 2 * 4, 16, 1);
  const Bytes png = test::makePng(spec);
  const std::string page = convert(png);
  EXPECT_NE(page.find("File name: p Size: " + std::to_string(png.size()) +
                      " bytes Width - 3, Height - 2 Bits per pixel: 64 </font></body>"),
            std::string::npos);
}

// Upright pixel (x, y) of a picture turned by EXIF `orientation` is stored pixel (sx, sy).
Grid turned(const Grid& stored, unsigned orientation) {
  const std::size_t h = stored.size();
  const std::size_t w = stored[0].size();
  // Orientations 5 to 8 exchange rows and columns, so the upright picture is as wide as the stored
  // one is high.
  const bool sideways = orientation >= 5;
  Grid upright(sideways ? w : h, std::vector<Shown>(sideways ? h : w));
  for (std::size_t y = 0; y < upright.size(); ++y) {
    for (std::size_t x = 0; x < upright[0].size(); ++x) {
      // Entry 0 is padding, so that the EXIF value indexes the tables directly. All entries are
      // computed for every pixel, and those of the other orientations may wrap below zero; just
      // the chosen one is used. For a 16 x 8 picture with orientation 6, upright (0, 0) comes from
      // stored (0, 7), the bottom left corner.
      const std::size_t sx[] = {0, x, w - 1 - x, w - 1 - x, x, y, y, w - 1 - y, w - 1 - y};
      const std::size_t sy[] = {0, y, y, h - 1 - y, h - 1 - y, x, h - 1 - x, h - 1 - x, x};
      upright[y][x] = stored[sy[orientation]][sx[orientation]];
    }
  }
  return upright;
}

// Direct colours, and indices packed two bits to a byte, which a turned picture holds one to a
// byte.
TEST(Orientation, EveryExifOrientationIsDrawnUpright) {
  // Width and height differ, so a reader that turned the pixels but kept the old size, or the
  // reverse, would not match.
  test::PngSpec colour{2, 8, 5, 3};
  colour.samples = samples(std::size_t{5} * 3 * 3, 8, 4);
  // Seven indices of two bits take 14 bits, so each stored row ends in a partly used byte.
  test::PngSpec palette{3, 2, 7, 3};
  palette.samples = samples(std::size_t{7} * 3, 2, 5);
  palette.palette = {0x102030, 0x405060, 0x708090, 0xA0B0C0};
  for (test::PngSpec spec : {colour, palette}) {
    // The orientation tag changes no stored sample, so one grid serves all eight turns.
    const Grid stored = expectedPng(spec, kBlackBackground);
    // Orientation 1 is included: a tag that asks for no turn must leave the picture as it is.
    for (unsigned orientation = 1; orientation <= 8; ++orientation) {
      spec.exif = test::exifOrientation(orientation);
      const Grid upright = turned(stored, orientation);
      const std::string page = convert(test::makePng(spec));
      EXPECT_EQ(body(page), expectedBody(upright)) << spec.colourType << " " << orientation;
      EXPECT_NE(page.find("Width - " + std::to_string(upright[0].size()) + ", Height - " +
                          std::to_string(upright.size())),
                std::string::npos)
          << orientation;
    }
  }
}

// A JPEG decoded plainly by the library, as the rules then read it.
Grid plainJpeg(const Bytes& jpeg) {
  jpeg_decompress_struct info{};
  jpeg_error_mgr errors{};
  // libjpeg's standard handler ends the process on a fatal error, so this function is for files
  // known to be whole, such as those just written by makeJpeg().
  info.err = jpeg_std_error(&errors);
  jpeg_create_decompress(&info);
  jpeg_mem_src(&info, jpeg.data(), jpeg.size());
  jpeg_read_header(&info, TRUE);
  const bool cmyk = info.jpeg_color_space == JCS_CMYK;
  // Files with an Adobe marker hold their inks inverted, 255 meaning no ink.
  const bool inverted = info.saw_Adobe_marker != 0;
  // The output form must be set after the header is read and before decompression starts. CMYK is
  // kept as it is, since the conversion to light is one of the rules this function spells out.
  info.out_color_space = cmyk                                     ? JCS_CMYK
                         : info.jpeg_color_space == JCS_GRAYSCALE ? JCS_GRAYSCALE
                                                                  : JCS_RGB;
  // output_width, output_height and output_components are filled in by this call, so the grid and
  // the row buffer can be sized only after it.
  jpeg_start_decompress(&info);
  Grid grid(info.output_height);
  std::vector<std::uint8_t> row(std::size_t{info.output_width} *
                                static_cast<unsigned>(info.output_components));
  for (auto& line : grid) {
    JSAMPROW rows[1] = {row.data()};
    // One scanline for each row of the grid. All of them have to be read before
    // jpeg_finish_decompress(), which treats missing lines as an error.
    jpeg_read_scanlines(&info, rows, 1);
    for (std::uint32_t x = 0; x < info.output_width; ++x) {
      const std::uint8_t* p = &row[std::size_t{x} * static_cast<unsigned>(info.output_components)];
      Shown pixel;
      if (info.output_components == 1) {
        pixel = {p[0], greyOf(p[0])};
      } else if (!cmyk) {
        pixel.colour = std::uint32_t{p[0]} << 16 | std::uint32_t{p[1]} << 8 | p[2];
        pixel.number = pixel.colour;
      } else {
        std::uint32_t ink[4] = {p[0], p[1], p[2], p[3]};
        // Brings both conventions to one: after this, 255 means no ink and the value can be used
        // as light.
        if (!inverted) {
          for (std::uint32_t& v : ink) v = 255 - v;
        }
        // Each colour's light is dimmed by the light the black ink lets through. With 200 and a
        // black of 128: (200 * 128 + 127) / 255 = 100.
        const auto light = [&](std::uint32_t v) { return (v * ink[3] + 127) / 255; };
        pixel.colour = light(ink[0]) << 16 | light(ink[1]) << 8 | light(ink[2]);
        pixel.number = pixel.colour;
      }
      line.push_back(pixel);
    }
  }
  jpeg_finish_decompress(&info);
  jpeg_destroy_decompress(&info);
  return grid;
}

TEST(Jpeg, GreyColourAndCmykAreDrawnAsTheLibraryDecodesThem) {
  for (const int components : {1, 3, 4}) {
    // 17 x 9 is no multiple of the 8-pixel blocks JPEG works in, so the padding at the right and
    // bottom edges has to be cropped.
    std::vector<std::uint8_t> pixels(std::size_t{17} * 9 * static_cast<unsigned>(components));
    for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<std::uint8_t>(i * 29);
    for (const bool progressive : {false, true}) {
      const Bytes jpeg = test::makeJpeg(17, 9, components, pixels, {}, progressive);
      const std::string page = convert(jpeg);
      // JPEG loses detail, so the page is compared with the library's decode of the same file, not
      // with the pixels that went in.
      EXPECT_EQ(body(page), expectedBody(plainJpeg(jpeg))) << components << progressive;
      EXPECT_NE(page.find("Bits per pixel: " + std::to_string(8 * components) + " "),
                std::string::npos);
    }
  }
}

TEST(Jpeg, AnExifOrientationTurnsIt) {
  std::vector<std::uint8_t> pixels(std::size_t{16} * 8 * 3);
  for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<std::uint8_t>(i * 7);
  // Decoded from a file without the EXIF marker. The pixels are encoded the same way in both
  // files, so this is what the turned file stores.
  const Grid stored = plainJpeg(test::makeJpeg(16, 8, 3, pixels));
  const std::string page = convert(test::makeJpeg(16, 8, 3, pixels, test::exifOrientation(6)));
  EXPECT_EQ(body(page), expectedBody(turned(stored, 6)));
  EXPECT_NE(page.find("Width - 8, Height - 16"), std::string::npos);
}

const std::vector<std::uint32_t> kGifPalette = {0x000000, 0xFF0000, 0x00FF00, 0x0000FF,
                                                0xFFFFFF, 0x808080, 0x123456, 0xABCDEF};

// The page of a GIF frame on its canvas: the frame's indices through the palette (its
// transparent one showing the page), and the background index showing the page elsewhere.
Grid expectedGif(std::uint32_t width, std::uint32_t height, const test::GifFrame& frame,
                 int backgroundIndex, std::uint32_t background) {
  Grid grid(height, std::vector<Shown>(width));
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      const bool inside = x >= frame.left && x < frame.left + frame.width && y >= frame.top &&
                          y < frame.top + frame.height;
      if (!inside) {
        // Pixels the frame does not cover print the background index as their number but show the
        // page's colour, not the palette's entry for that index.
        grid[y][x] = {static_cast<std::uint32_t>(backgroundIndex), background};
        continue;
      }
      const std::uint32_t index = frame.indices[(y - frame.top) * frame.width + (x - frame.left)];
      // A transparent pixel keeps its index as its number; just its colour gives way to the
      // page's.
      grid[y][x] = {index,
                    static_cast<int>(index) == frame.transparent ? background : kGifPalette[index]};
    }
  }
  return grid;
}

struct GifCase {
  const char* name;
  test::GifFrame frame;
};

class Gif : public testing::TestWithParam<GifCase> {};

TEST_P(Gif, DrawsTheFirstFrameOnItsCanvas) {
  // The case holds the frame's place and flags; its indices are filled into this copy, because the
  // parameter itself is const.
  test::GifFrame frame = GetParam().frame;
  for (std::size_t i = 0; i < std::size_t{frame.width} * frame.height; ++i) {
    // Taken modulo the palette's size, so every index names an entry. Rows are in top-down order
    // even for an interlaced frame, as expectedGif() reads them.
    frame.indices.push_back(static_cast<std::uint8_t>((i * 5 + i / 3) % kGifPalette.size()));
  }
  test::GifFrame second = frame;
  // The second frame is a single flat colour, so a page that drew it, or drew it over the first,
  // could not match.
  std::fill(second.indices.begin(), second.indices.end(), 4);
  const Bytes gif = test::makeGif(11, 9, kGifPalette, {frame, second}, 6);
  for (const std::uint32_t background : {kBlackBackground, kWhiteBackground}) {
    EXPECT_EQ(body(convert(gif, every(background))),
              expectedBody(expectedGif(11, 9, frame, 6, background)));
  }
}

// The empty braces are the indices the test fills in; after them come the transparent index and
// the interlace flag. -1 stands for no transparent index, and no stored index can equal it.
INSTANTIATE_TEST_SUITE_P(Frames, Gif,
                         testing::Values(GifCase{"CoversTheCanvas", {0, 0, 11, 9}},
                                         GifCase{"Transparent", {0, 0, 11, 9, {}, 3}},
                                         GifCase{"Interlaced", {0, 0, 11, 9, {}, -1, true}},
                                         GifCase{"InsideTheCanvas", {2, 3, 5, 4, {}, 1}},
                                         GifCase{"InterlacedInside", {4, 1, 6, 7, {}, -1, true}}),
                         [](const auto& info) { return std::string(info.param.name); });

// Blue, green, red, alpha pixels of a WebP. None is wholly transparent: the lossless encoder
// may change the colour of those, which no longer shows.
std::vector<std::uint8_t> bgra(std::uint32_t width, std::uint32_t height, unsigned seed) {
  std::vector<std::uint8_t> pixels(std::size_t{width} * height * 4);
  for (std::size_t i = 0; i < pixels.size(); ++i) {
    // The bytes change quickly from pixel to pixel, and the seed sets pictures apart, so one frame
    // cannot be taken for another.
    pixels[i] = static_cast<std::uint8_t>((i * 47 + std::size_t{seed} * 13) ^ (i / 5));
    if (i % 4 == 3 && pixels[i] == 0) pixels[i] = 1;
  }
  return pixels;
}

Grid expectedWebp(std::uint32_t width, std::uint32_t height, const std::vector<std::uint8_t>& px,
                  bool alpha, std::uint32_t background) {
  Grid grid(height);
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      const std::uint8_t* p = &px[(std::size_t{y} * width + x) * 4];
      // The fixtures are stored blue first, so red is the third byte and goes to the top of the
      // packed colour.
      const std::uint32_t colour = std::uint32_t{p[2]} << 16 | std::uint32_t{p[1]} << 8 | p[0];
      // The number is the colour before it is laid over the page. Without alpha the fourth byte is
      // ignored, whatever it holds.
      grid[y].push_back({colour, alpha ? over(colour, p[3], background) : colour});
    }
  }
  return grid;
}

// The expectation comes straight from the pixels given to the writer, so this test needs the
// fixtures to be encoded losslessly.
TEST(Webp, StillAndAnimatedWithAndWithoutAlpha) {
  for (const bool alpha : {false, true}) {
    const auto first = bgra(7, 5, 1);
    for (const bool animated : {false, true}) {
      std::vector<std::vector<std::uint8_t>> frames = {first};
      // A later frame with other pixels: the page must still match the first frame alone.
      if (animated) frames.push_back(bgra(7, 5, 2));
      const Bytes webp = test::makeWebp(7, 5, frames, alpha);
      for (const std::uint32_t background : {kBlackBackground, kWhiteBackground}) {
        const std::string page = convert(webp, every(background));
        EXPECT_EQ(body(page), expectedBody(expectedWebp(7, 5, first, alpha, background)))
            << alpha << animated;
        EXPECT_NE(page.find(alpha ? "Bits per pixel: 32 " : "Bits per pixel: 24 "),
                  std::string::npos);
      }
    }
  }
}

// An animation's first frame lies on a canvas of transparent black, where it says.
TEST(Webp, TheFirstFrameLiesOnItsCanvasWhereItSays) {
  const auto frame = bgra(2, 3, 5);
  for (const bool alpha : {false, true}) {
    // A canvas of 6 x 5 with the frame of 2 x 3 at (2, 2). WebP stores a frame's offsets halved,
    // so a fixture can place a frame at even positions only.
    const Bytes webp = test::makeWebpAnimation(6, 5, 2, 2, 2, 3, frame, alpha);
    const Grid inFrame = expectedWebp(2, 3, frame, alpha, kWhiteBackground);
    Grid grid(5);
    for (std::uint32_t y = 0; y < 5; ++y) {
      for (std::uint32_t x = 0; x < 6; ++x) {
        // No lower limit is needed for y: the frame begins at row 2 and its three rows reach the
        // canvas's last.
        const bool inside = x >= 2 && x < 4 && y >= 2;
        // Uncovered canvas has number 0 either way. With alpha it is transparent and shows the
        // white page; without, it stays black.
        grid[y].push_back(inside ? inFrame[y - 2][x - 2] : Shown{0, alpha ? kWhiteBackground : 0u});
      }
    }
    EXPECT_EQ(body(convert(webp, every(kWhiteBackground))), expectedBody(grid)) << alpha;
  }
}

// What a TIFF's page shows, by the rules: a palette index or a grey sample at its depth as the
// number, else the shown colour; samples of more than 8 bits reduced, rounded; CMYK as JPEG's;
// alpha, associated or not, over the background.
Grid expectedTiff(const test::TiffSpec& spec, std::uint32_t background) {
  const std::uint32_t max = (1u << spec.bits) - 1;
  // One formula for every depth up to 16: at 16 bits it is the same rounding as reduce(), at 8
  // bits it changes nothing.
  const auto eight = [&](std::uint32_t v) { return (v * 255 + max / 2) / max; };
  Grid grid(spec.height);
  for (std::uint32_t y = 0; y < spec.height; ++y) {
    for (std::uint32_t x = 0; x < spec.width; ++x) {
      const std::uint16_t* s = &spec.values[(std::size_t{y} * spec.width + x) * spec.samples];
      Shown pixel;
      switch (spec.photometric) {
        case 3:
          pixel = {s[0], spec.palette[s[0]]};
          break;
        case 0:
        case 1: {
          const std::uint32_t level = eight(s[0]);
          // When white is zero the shown level is reversed but the number stays the stored sample:
          // a 4-bit 3 widens to 51, shows as 204 and still prints 3.
          pixel = {s[0], greyOf(spec.photometric == 0 ? 255 - level : level)};
          break;
        }
        case 5: {
          // TIFF stores the amount of ink, so the light left over is its complement.
          const auto light = [&](unsigned c) { return 255 - eight(s[c]); };
          const std::uint32_t k = light(3);
          // Division binds tighter than the shifts and the shifts tighter than |, so each channel
          // is rounded down to a byte before it is moved into place.
          pixel.colour = (light(0) * k + 127) / 255 << 16 | (light(1) * k + 127) / 255 << 8 |
                         (light(2) * k + 127) / 255;
          pixel.number = pixel.colour;
          break;
        }
        default:
          pixel.colour = eight(s[0]) << 16 | eight(s[1]) << 8 | eight(s[2]);
          pixel.number = pixel.colour;
          break;
      }
      if (spec.extra == 2)
        pixel.colour = over(pixel.colour, eight(s[spec.samples - 1]), background);
      // Associated alpha means the colour was already multiplied by its alpha when stored, so it
      // is added whole and just the background is weighed.
      if (spec.extra == 1) {
        const std::uint32_t a = eight(s[spec.samples - 1]);
        std::uint32_t shown = 0;
        for (int shift = 16; shift >= 0; shift -= 8) {
          const std::uint32_t c = (pixel.colour >> shift) & 0xFF;
          const std::uint32_t b = (background >> shift) & 0xFF;
          // The generated samples do not keep colour below alpha as real files would, so the sum
          // can pass 255 and is capped: colour 200 with alpha 100 over white comes to 355.
          shown |= std::min<std::uint32_t>(255, (c * 255 + b * (255 - a) + 127) / 255) << shift;
        }
        pixel.colour = shown;
      }
      grid[y].push_back(pixel);
    }
  }
  return grid;
}

struct TiffCase {
  const char* name;
  test::TiffSpec spec;
};

class Tiff : public testing::TestWithParam<TiffCase> {};

// The cases leave the size, values and palette empty; they are filled in here, so a new case needs
// to state only what makes its layout or encoding special.
TEST_P(Tiff, DrawsItsFirstImageByTheRules) {
  test::TiffSpec spec = GetParam().spec;
  // An odd width leaves a partly used last byte in each row at 1, 2, 4 and 12 bits, and 37 x 21
  // does not divide into even-sized tiles, so the edge tiles carry padding.
  spec.width = 37;
  spec.height = 21;
  const std::uint32_t max = (1u << spec.bits) - 1;
  for (std::size_t i = 0; i < std::size_t{spec.width} * spec.height * spec.samples; ++i) {
    // The remainder keeps each value within the depth, which for a palette picture also keeps it a
    // valid index.
    spec.values.push_back(static_cast<std::uint16_t>((i * 2654435761u >> 7) % (max + 1)));
  }
  if (spec.photometric == 3) {
    for (std::uint32_t i = 0; i <= max; ++i) spec.palette.push_back(i * 0x0A1B2Cu & 0xFFFFFF);
  }
  const Bytes tiff = test::makeTiff(spec);
  for (const std::uint32_t background : {kBlackBackground, kWhiteBackground}) {
    const std::string page = convert(tiff, every(background));
    // The alpha is applied before the turn. Both work pixel by pixel, so the order makes no
    // difference to the page.
    EXPECT_EQ(body(page), expectedBody(turned(expectedTiff(spec, background), spec.orientation)))
        << GetParam().name;
    // Every stored channel counts, alpha included: the 16-bit CMYK case must state 64.
    EXPECT_NE(page.find("Bits per pixel: " + std::to_string(spec.bits * spec.samples) + " "),
              std::string::npos);
  }
}

// The compression numbers are those of the TIFF tag, and the names of the cases say which method
// each one is. Strips or tiles, separate or interleaved planes and the compression must not show
// in the page, since expectedTiff() ignores them.
INSTANTIATE_TEST_SUITE_P(
    Kinds, Tiff,
    testing::Values(
        TiffCase{"Rgb8", {.samples = 3, .photometric = 2}},
        TiffCase{"Rgb16Deflate", {.bits = 16, .samples = 3, .photometric = 2, .compression = 8}},
        TiffCase{"RgbPlanesLzw",
                 {.samples = 3, .photometric = 2, .separate = true, .compression = 5}},
        TiffCase{"RgbTiles", {.samples = 3, .photometric = 2, .tiled = true}},
        TiffCase{"RgbPlanesInTiles",
                 {.bits = 16, .samples = 3, .photometric = 2, .separate = true, .tiled = true}},
        TiffCase{"UnassociatedAlpha", {.samples = 4, .photometric = 2, .extra = 2}},
        TiffCase{"AssociatedAlpha16", {.bits = 16, .samples = 4, .photometric = 2, .extra = 1}},
        TiffCase{"Grey1", {.bits = 1}}, TiffCase{"Grey4WhiteIsZero", {.bits = 4, .photometric = 0}},
        TiffCase{"Grey8PackBits", {.compression = 32773}}, TiffCase{"Grey12", {.bits = 12}},
        TiffCase{"Grey16", {.bits = 16}}, TiffCase{"GreyAlpha", {.samples = 2, .extra = 2}},
        TiffCase{"Palette2", {.bits = 2, .photometric = 3}},
        TiffCase{"Palette8Tiles", {.photometric = 3, .tiled = true}},
        TiffCase{"Cmyk", {.samples = 4, .photometric = 5}},
        TiffCase{"Cmyk16Planes", {.bits = 16, .samples = 4, .photometric = 5, .separate = true}},
        TiffCase{"Turned", {.samples = 3, .photometric = 2, .orientation = 6}},
        TiffCase{"Zstd", {.samples = 3, .photometric = 2, .compression = 50000}},
        TiffCase{"Lzma", {.bits = 16, .compression = 34925}}),
    [](const auto& info) { return std::string(info.param.name); });

// The first image is drawn and the others counted; floating-point samples are refused; a file
// cut short is refused as damaged.
TEST(Tiff, CountsItsImagesAndRefusesWhatItCannotDraw) {
  test::TiffSpec spec{.width = 5, .height = 3, .images = 3};
  spec.values.assign(15, 7);
  const Bytes three = test::makeTiff(spec);
  std::string page;
  ASSERT_FALSE(convertBytes(three, "p", every(), page));
  // The file of three images must give the same body as a file that holds one image of the same
  // values.
  EXPECT_EQ(body(page),
            body(convert(test::makeTiff({.width = 5, .height = 3, .values = spec.values}))));

  // (The conversion's own outcome carries the count, which the note states.)
  MemorySource source(three);
  ConversionOutcome outcome;
  StringOutput output(page);
  std::vector<char> buffer(ColourRunEncoder::kLargestText);
  // The page still holds the text of the conversion above.
  page.clear();
  // The callback is handed the plan before the page is written; an empty Failure lets the
  // conversion go on.
  ASSERT_FALSE(convertPicture(source, "p", every(), output, buffer, outcome,
                              [](const ConversionPlan&) { return Failure{}; }));
  // The image that is drawn does not count, so three images leave two.
  EXPECT_EQ(outcome.framesNotDrawn.count, 2u);
  // This selects the wording: "images" for TIFF, where an animation's count speaks of frames and
  // leaves the flag false.
  EXPECT_TRUE(outcome.framesNotDrawn.images);
  EXPECT_EQ(messages::framesNotDrawn("scan.tif", outcome.framesNotDrawn),
            "quorvel: note: the page of scan.tif draws its first image; 2 other images are not "
            "drawn\n");

  Failure failure;
  convert(test::makeTiff(
              {.width = 2, .height = 2, .bits = 32, .values = {0, 0, 0, 0}, .sampleFormat = 3}),
          every(), &failure);
  EXPECT_EQ(failure.kind, FailureKind::Unsupported);
  EXPECT_NE(failure.reason.find("floating-point"), std::string::npos) << failure.reason;
  const Bytes one = test::makeTiff({.width = 5, .height = 3, .values = spec.values});
  // Half of the file: less than the library needs, whatever order the writer put its parts in.
  const Bytes cut = test::cutTo(one, one.size() / 2);
  convert(cut, every(), &failure);
  EXPECT_EQ(failure.kind, FailureKind::Damaged);
}

// What a reader hands out of an animation's frames after the first: each one's place, delay,
// disposal and blending, and its own rows as (number, 0xAARRGGBB) pairs, until there is no more.
// HEIF and AVIF through their libraries' own plain decode to RGB, as the rules then read it: a
// colour's number is its 8-bit colour, a monochrome AVIF's its stored sample, alpha laid over the
// page.
Grid heldGrid(const std::uint8_t* pixels, std::size_t stride, std::uint32_t width,
              std::uint32_t height, unsigned channels, unsigned depth, std::uint32_t background,
              const std::uint8_t* luma = nullptr, std::size_t lumaStride = 0) {
  const auto at = [&](const std::uint8_t* row, std::size_t i) -> std::uint32_t {
    // Samples of 8 bits take a byte each; deeper ones take two, with the value in the low bits.
    if (depth == 8) return row[i];
    std::uint16_t v = 0;
    // Copied byte by byte because the row need not be aligned for 16-bit reads. The value is read
    // in the machine's own byte order, and plainHeif() asks for little-endian samples, so the two
    // agree on a little-endian machine.
    std::memcpy(&v, row + 2 * i, 2);
    return v;
  };
  const auto eight = [&](std::uint32_t v) { return widen(v, depth); };
  Grid grid(height);
  for (std::uint32_t y = 0; y < height; ++y) {
    // The stride is in bytes and may be larger than the pixels need, since the libraries pad their
    // rows.
    const std::uint8_t* row = pixels + y * stride;
    for (std::uint32_t x = 0; x < width; ++x) {
      const std::size_t i = std::size_t{x} * channels;
      const std::uint32_t colour =
          rgb(eight(at(row, i)), eight(at(row, i + 1)), eight(at(row, i + 2)));
      const std::uint32_t alpha = channels == 4 ? eight(at(row, i + 3)) : 255;
      // When a luma plane is given the number comes from it at full depth, not from the RGB
      // decode, whose colour conversion could round it differently.
      const std::uint32_t number = luma != nullptr ? at(luma + y * lumaStride, x) : colour;
      grid[y].push_back({number, over(colour, alpha, background)});
    }
  }
  return grid;
}

// As stored: not turned nor mirrored.
Grid plainHeif(const Bytes& file, std::uint32_t background) {
  heif_context* context = heif_context_alloc();
  // The context reads from `file` without a copy, so the bytes must stay alive until the context
  // is freed.
  heif_context_read_from_memory_without_copy(context, file.data(), file.size(), nullptr);
  heif_image_handle* handle = nullptr;
  heif_context_get_primary_image_handle(context, &handle);
  const bool alpha = heif_image_handle_has_alpha_channel(handle) != 0;
  const int depth = heif_image_handle_get_luma_bits_per_pixel(handle);
  heif_image* image = nullptr;
  heif_decoding_options* options = heif_decoding_options_alloc();
  // The library would otherwise turn the picture itself. The test applies the turn with turned(),
  // so it needs the pixels as stored.
  options->ignore_transformations = 1;
  // Up to 8 bits the samples come as bytes, above that as 16-bit words; heldGrid() makes the same
  // choice from the same depth.
  heif_decode_image(
      handle, &image, heif_colorspace_RGB,
      depth > 8 ? (alpha ? heif_chroma_interleaved_RRGGBBAA_LE : heif_chroma_interleaved_RRGGBB_LE)
                : (alpha ? heif_chroma_interleaved_RGBA : heif_chroma_interleaved_RGB),
      options);
  heif_decoding_options_free(options);
  int stride = 0;
  const std::uint8_t* pixels =
      heif_image_get_plane_readonly(image, heif_channel_interleaved, &stride);
  // `pixels` points into the image, so the grid has to be built before the image is released.
  Grid grid =
      heldGrid(pixels, static_cast<std::size_t>(stride),
               static_cast<std::uint32_t>(heif_image_get_width(image, heif_channel_interleaved)),
               static_cast<std::uint32_t>(heif_image_get_height(image, heif_channel_interleaved)),
               alpha ? 4 : 3, static_cast<unsigned>(depth), background);
  heif_image_release(image);
  heif_image_handle_release(handle);
  heif_context_free(context);
  return grid;
}

// As stored: not cropped, turned nor mirrored.
Grid plainAvif(const Bytes& file, std::uint32_t background) {
  avifDecoder* decoder = avifDecoderCreate();
  // The decoder keeps reading from `file`, which must outlive it.
  avifDecoderSetIOMemory(decoder, file.data(), file.size());
  avifDecoderParse(decoder);
  // One step decodes the first image, which is the one a page draws. decoder->image is its result
  // and belongs to the decoder.
  avifDecoderNextImage(decoder);
  const avifImage* image = decoder->image;
  avifRGBImage rgb{};
  avifRGBImageSetDefaults(&rgb, image);
  // The defaults take the size from the image; the format and depth must be changed before the
  // pixels are allocated, because they decide how large the buffer is.
  rgb.format = decoder->alphaPresent ? AVIF_RGB_FORMAT_RGBA : AVIF_RGB_FORMAT_RGB;
  rgb.depth = image->depth;
  avifRGBImageAllocatePixels(&rgb);
  avifImageYUVToRGB(image, &rgb);
  // A monochrome picture has a luma plane only. Its stored samples are the numbers, while the
  // colours still come from the RGB conversion.
  const bool mono = image->yuvFormat == AVIF_PIXEL_FORMAT_YUV400;
  Grid grid =
      heldGrid(rgb.pixels, rgb.rowBytes, image->width, image->height, decoder->alphaPresent ? 4 : 3,
               image->depth, background, mono ? image->yuvPlanes[AVIF_CHAN_Y] : nullptr,
               image->yuvRowBytes[AVIF_CHAN_Y]);
  // These pixels were allocated apart from the decoder and are not freed with it.
  avifRGBImageFreePixels(&rgb);
  avifDecoderDestroy(decoder);
  return grid;
}

// Colours that change smoothly, as a photo's do (the codecs' own rounding aside, the plain decode
// is what the page must match), with alpha rising along each row.
test::YuvSpec yuvSpec(std::uint32_t width, std::uint32_t height, unsigned depth, bool alpha,
                      bool monochrome = false) {
  test::YuvSpec spec{width, height, depth, alpha, monochrome};
  const std::uint32_t max = (1u << depth) - 1;
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      // The ramp starts at 0 and stops short of the maximum: at depth 8 and width 24 the last
      // column is 255 * 23 / 24 = 244.
      spec.samples.push_back(static_cast<std::uint16_t>(max * x / width));
      if (!monochrome) {
        spec.samples.push_back(static_cast<std::uint16_t>(max * y / height));
        spec.samples.push_back(static_cast<std::uint16_t>(max * (x + y) / (width + height)));
      }
      // Alpha starts at the maximum on the left and goes down to just over half of it: at depth 8
      // and width 24 the last column has 255 - 122 = 133. No pixel is wholly transparent, so the
      // colour below still matters everywhere.
      if (alpha) spec.samples.push_back(static_cast<std::uint16_t>(max - max * x / width / 2));
    }
  }
  return spec;
}

struct YuvCase {
  const char* name;
  bool avif;
  test::YuvSpec spec;
  unsigned orientation = 1;  // what the file's crop aside turns it as
  // The bits of all channels together, as the facts state them: 10-bit colour with alpha is 40,
  // and 10-bit monochrome with alpha is 20.
  unsigned bits = 24;
};

class Yuv : public testing::TestWithParam<YuvCase> {};

TEST_P(Yuv, DrawsThePrimaryImageAsItsLibraryDecodesIt) {
  const YuvCase& c = GetParam();
  const Bytes file = c.avif ? test::makeAvif(c.spec) : test::makeHeif(c.spec);
  // The writer hands back an empty file when the library was built without an encoder; the case is
  // then skipped, not failed.
  if (file.empty()) GTEST_SKIP() << "this build's library has no encoder";
  // A grid is an item of its own that names its cells.
  if (c.spec.grid) {
    EXPECT_NE(std::string(file.begin(), file.end()).find("grid"), std::string::npos);
  }
  // The library's plain decode is taken as the truth. The codecs are lossy, so the samples given
  // to the writer would not match exactly.
  Grid expected = c.avif ? plainAvif(file, kWhiteBackground) : plainHeif(file, kWhiteBackground);
  if (c.spec.crop) {
    Grid cropped;
    // Keeps the middle half each way: of 24 x 16, columns 6 to 17 and rows 4 to 11. The crop is in
    // stored coordinates, so it comes before the turn.
    for (std::size_t y = expected.size() / 4; y < expected.size() / 4 * 3; ++y) {
      cropped.emplace_back(
          expected[y].begin() + static_cast<std::ptrdiff_t>(expected[0].size() / 4),
          expected[y].begin() + static_cast<std::ptrdiff_t>(expected[0].size() / 4 * 3));
    }
    expected = cropped;
  }
  expected = turned(expected, c.orientation);
  expectPageOf(file, expected, c.bits);
}

// Takes the spec by value and returns the changed copy, so a case can set one field inside the
// list of test values.
test::YuvSpec with(test::YuvSpec spec, const std::function<void(test::YuvSpec&)>& change) {
  change(spec);
  return spec;
}

INSTANTIATE_TEST_SUITE_P(
    Formats, Yuv,
    testing::Values(
        YuvCase{"Heif8", false, yuvSpec(24, 16, 8, false)},
        YuvCase{"HeifAlpha", false, yuvSpec(24, 16, 8, true), 1, 32},
        YuvCase{"Heif10", false, yuvSpec(24, 16, 10, false), 1, 30},
        YuvCase{"HeifTurned", false,
                with(yuvSpec(24, 16, 8, false), [](auto& s) { s.orientation = 6; }), 6},
        YuvCase{"HeifTransversed", false,
                with(yuvSpec(24, 16, 8, false), [](auto& s) { s.orientation = 7; }), 7},
        YuvCase{"Avif8", true, yuvSpec(24, 16, 8, false)},
        YuvCase{"Avif10Alpha", true, yuvSpec(24, 16, 10, true), 1, 40},
        YuvCase{"Avif12", true, yuvSpec(24, 16, 12, false), 1, 36},
        YuvCase{"AvifMonochrome", true, yuvSpec(24, 16, 8, false, true), 1, 8},
        YuvCase{"AvifMonochrome10", true, yuvSpec(24, 16, 10, true, true), 1, 20},
        YuvCase{"AvifGrid", true,
                with(yuvSpec(128, 128, 8, false), [](auto& s) { s.grid = true; })},
        YuvCase{"AvifCropped", true,
                with(yuvSpec(24, 16, 8, false), [](auto& s) { s.crop = true; })},
        // A quarter turn anticlockwise, and then a mirror: each as the EXIF orientation that does
        // the same.
        YuvCase{"AvifTurned", true,
                with(yuvSpec(24, 16, 8, false), [](auto& s) { s.quarterTurns = 1; }), 8},
        YuvCase{"AvifTurnedTwice", true,
                with(yuvSpec(24, 16, 8, false), [](auto& s) { s.quarterTurns = 2; }), 3},
        YuvCase{"AvifTurnedThrice", true,
                with(yuvSpec(24, 16, 8, false), [](auto& s) { s.quarterTurns = 3; }), 6},
        YuvCase{"AvifMirroredLeftRight", true,
                with(yuvSpec(24, 16, 8, false), [](auto& s) { s.mirror = 1; }), 2},
        YuvCase{"AvifMirroredTopBottom", true,
                with(yuvSpec(24, 16, 8, false), [](auto& s) { s.mirror = 0; }), 4},
        YuvCase{"AvifTurnedAndMirrored", true,
                with(yuvSpec(24, 16, 8, false),
                     [](auto& s) {
                       // The turn comes first: it takes upright (x, y) from stored (w - 1 - y, x).
                       // The mirror then flips y, which leaves stored (y, x), and that is
                       // orientation 5.
                       s.quarterTurns = 1;
                       s.mirror = 0;
                     }),
                5},
        YuvCase{"AvifCroppedTurnedMirrored", true,
                with(yuvSpec(24, 16, 8, false),
                     [](auto& s) {
                       // After the same turn a left-right mirror flips x instead: stored (w - 1 -
                       // y, h - 1 - x), which is orientation 7. The crop does not change which
                       // orientation it is.
                       s.crop = true;
                       s.quarterTurns = 1;
                       s.mirror = 1;
                     }),
                7}),
    [](const auto& info) { return std::string(info.param.name); });

// An AVIF sequence gives its first frame and counts the others; HEIF and AVIF cut short are
// refused as damaged.
TEST(Yuv, ASequenceIsCountedAndACutFileRefused) {
  test::YuvSpec spec = yuvSpec(24, 16, 8, false);
  spec.frames = 3;
  const Bytes sequence = test::makeAvif(spec);
  if (sequence.empty()) GTEST_SKIP() << "this build's libavif has no encoder";
  Settings settings = every();
  MemorySource source(sequence);
  // The kind is given outright here, so this test does not depend on sniff() knowing the file.
  const std::unique_ptr<PictureReader> reader = readerFor(SignatureKind::Avif, source, settings);
  ASSERT_FALSE(reader->readHeader());
  test::RecordingSink sink;
  EXPECT_FALSE(pourRows(*reader, sink));
  EXPECT_EQ(sink.rows.size(), 16u);
  // Asked after the rows have been poured, in the order the other tests of a reader keep.
  reader->countFramesNotDrawn();
  EXPECT_EQ(reader->framesNotDrawn().count, 2u);
  EXPECT_FALSE(reader->framesNotDrawn().images);

  for (const Bytes& file :
       {test::makeHeif(yuvSpec(64, 48, 8, false)), test::makeAvif(yuvSpec(64, 48, 8, false))}) {
    // Passes on to the next file instead of skipping the test, because one library may have an
    // encoder while the other has none.
    if (file.empty()) continue;  // no encoder in this build
    Failure failure;
    convert(test::cutTo(file, file.size() * 2 / 3), every(), &failure);
    EXPECT_EQ(failure.kind, FailureKind::Damaged) << failure.reason;
    EXPECT_FALSE(failure.reason.empty());
  }
}

// A JPEG XL as libjxl decodes it plainly, not turned; samples of more than 8 bits come as 16
// and go back to their depth.
Grid plainJxl(const Bytes& file, std::uint32_t background) {
  JxlDecoder* decoder = JxlDecoderCreate(nullptr);
  JxlDecoderSubscribeEvents(decoder, JXL_DEC_BASIC_INFO | JXL_DEC_FULL_IMAGE);
  // Without this libjxl turns the picture itself, and the test's own turned() would turn it a
  // second time.
  JxlDecoderSetKeepOrientation(decoder, JXL_TRUE);
  JxlDecoderSetInput(decoder, file.data(), file.size());
  // Says that no more bytes will come, so the decoder does not wait for input that this function
  // never gives.
  JxlDecoderCloseInput(decoder);
  JxlBasicInfo info{};
  JxlPixelFormat format{};
  std::vector<std::uint8_t> pixels;
  unsigned channels = 0;
  // The decoder answers with one event at a time: first the basic information, from which the
  // format is chosen, then a request for a buffer of that format, then the full image. Stopping at
  // the first full image gives an animation's first frame.
  for (JxlDecoderStatus status = JxlDecoderProcessInput(decoder); status != JXL_DEC_FULL_IMAGE;
       status = JxlDecoderProcessInput(decoder)) {
    if (status == JXL_DEC_BASIC_INFO) {
      JxlDecoderGetBasicInfo(decoder, &info);
      channels = info.num_color_channels + (info.alpha_bits != 0 ? 1 : 0);
      format = {channels, info.bits_per_sample > 8 ? JXL_TYPE_UINT16 : JXL_TYPE_UINT8,
                JXL_NATIVE_ENDIAN, 0};
    } else if (status == JXL_DEC_NEED_IMAGE_OUT_BUFFER) {
      std::size_t bytes = 0;
      JxlDecoderImageOutBufferSize(decoder, &format, &bytes);
      pixels.resize(bytes);
      JxlDecoderSetImageOutBuffer(decoder, &format, pixels.data(), bytes);
    } else if (status != JXL_DEC_COLOR_ENCODING) {
      // Any other answer, an error among them, would come back for ever, so it is recorded and the
      // loop is left.
      ADD_FAILURE() << "libjxl answers " << status;
      break;
    }
  }
  JxlDecoderDestroy(decoder);
  const unsigned depth = info.bits_per_sample;
  const std::uint32_t max = (1u << depth) - 1;
  const auto sample = [&](std::size_t i) -> std::uint32_t {
    if (depth <= 8) return pixels[i];
    std::uint16_t v = 0;
    std::memcpy(&v, &pixels[2 * i], 2);
    // libjxl spreads deeper samples over the whole 16-bit range; this brings them back: 65535
    // becomes 4095 at 12 bits. Even at 16 bits, 65535 * 65535 + 32767 still fits in 32 bits.
    return (std::uint32_t{v} * max + 32767) / 65535;
  };
  const auto eight = [&](std::uint32_t v) { return widen(v, depth); };
  const bool grey = info.num_color_channels == 1;
  Grid grid(info.ysize);
  for (std::uint32_t y = 0; y < info.ysize; ++y) {
    for (std::uint32_t x = 0; x < info.xsize; ++x) {
      // Rows follow one another without padding, as the alignment of 0 in the format asks.
      const std::size_t i = (std::size_t{y} * info.xsize + x) * channels;
      const std::uint32_t colour =
          grey ? greyOf(eight(sample(i)))
               : rgb(eight(sample(i)), eight(sample(i + 1)), eight(sample(i + 2)));
      const std::uint32_t alpha = info.alpha_bits != 0 ? eight(sample(i + channels - 1)) : 255;
      // A grey pixel's number is its sample at the file's depth, a coloured one's its 8-bit colour
      // before the alpha is applied.
      grid[y].push_back({grey ? sample(i) : colour, over(colour, alpha, background)});
    }
  }
  return grid;
}

struct JxlCase {
  const char* name;
  test::JxlSpec spec;
  // Bits of all channels together: 12 bits with alpha and 16 bits without both make 48.
  unsigned bits = 24;
};

class Jxl : public testing::TestWithParam<JxlCase> {};

TEST_P(Jxl, DrawsItsPictureAsTheLibraryDecodesIt) {
  const JxlCase& c = GetParam();
  const Bytes file = test::makeJxl(c.spec);
  ASSERT_FALSE(file.empty());
  // A lossy file works here too, since both sides of the comparison are decoded from the same
  // encoded bytes.
  const Grid expected = turned(plainJxl(file, kWhiteBackground), c.spec.orientation);
  expectPageOf(file, expected, c.bits);
}

test::JxlSpec jxlSpec(test::YuvSpec picture, unsigned orientation = 1, bool lossy = false) {
  // The fields are set by position, and the struct has the lossy flag before the orientation, the
  // reverse of this function's parameters.
  return {std::move(picture), lossy, orientation};
}

INSTANTIATE_TEST_SUITE_P(
    Formats, Jxl,
    testing::Values(JxlCase{"Colour8", jxlSpec(yuvSpec(24, 16, 8, false))},
                    JxlCase{"Colour16", jxlSpec(yuvSpec(24, 16, 16, false)), 48},
                    JxlCase{"Colour12Alpha", jxlSpec(yuvSpec(24, 16, 12, true)), 48},
                    JxlCase{"Grey8", jxlSpec(yuvSpec(24, 16, 8, false, true)), 8},
                    JxlCase{"Grey16Alpha", jxlSpec(yuvSpec(24, 16, 16, true, true)), 32},
                    JxlCase{"Lossy", jxlSpec(yuvSpec(64, 48, 8, false), 1, true)},
                    JxlCase{"Turned", jxlSpec(yuvSpec(24, 16, 8, false), 6)},
                    JxlCase{"Transposed", jxlSpec(yuvSpec(24, 16, 8, false), 5)},
                    JxlCase{"Mirrored", jxlSpec(yuvSpec(24, 16, 8, false), 2)}),
    [](const auto& info) { return std::string(info.param.name); });

// An animation gives its first frame and counts the others; a file cut short is refused.
TEST(Jxl, AnAnimationIsCountedAndACutFileRefused) {
  test::JxlSpec spec = jxlSpec(yuvSpec(24, 16, 8, false));
  spec.frames = 4;
  const Bytes animation = test::makeJxl(spec);
  Settings settings = every();
  MemorySource source(animation);
  const std::unique_ptr<PictureReader> reader = readerFor(SignatureKind::Jxl, source, settings);
  ASSERT_FALSE(reader->readHeader());
  test::RecordingSink sink;
  EXPECT_FALSE(pourRows(*reader, sink));
  reader->countFramesNotDrawn();
  // Four frames less the one that is drawn.
  EXPECT_EQ(reader->framesNotDrawn().count, 3u);

  const Bytes file = test::makeJxl(jxlSpec(yuvSpec(64, 48, 8, false), 1, true));
  Failure failure;
  convert(test::cutTo(file, file.size() * 2 / 3), every(), &failure);
  EXPECT_EQ(failure.kind, FailureKind::Damaged) << failure.reason;
}

struct FrameSeen {
  FrameInfo info;
  // Two words a pixel: its number, then its colour with the alpha in the top byte.
  std::vector<std::uint32_t> pairs;  // row by row
};
std::vector<FrameSeen> framesAfterTheFirst(const Bytes& bytes) {
  MemorySource source(bytes);
  bool empty = false;
  const SignatureKind kind = sniff(source, empty);
  std::unique_ptr<PictureReader> reader = readerFor(kind, source, every());
  EXPECT_TRUE(reader != nullptr);
  if (reader == nullptr || reader->readHeader()) return {};
  test::RecordingSink first;
  // The first picture is read to its end before the frames after it are asked for.
  EXPECT_FALSE(pourRows(*reader, first));
  std::vector<FrameSeen> frames;
  // The loop has no condition of its own: nextFrame() clears `more` when no frame is left, and
  // that is the way out.
  for (bool more = true;;) {
    EXPECT_FALSE(reader->nextFrame(more));
    if (!more) break;
    frames.push_back({reader->frame(), {}});
    for (std::uint32_t y = 0; y < reader->frame().height; ++y) {
      // Starts as null, so a row that fails is recorded by the check below without being read
      // through.
      const std::uint32_t* pairs = nullptr;
      EXPECT_FALSE(reader->nextFrameRow(pairs));
      if (pairs != nullptr) {
        // The row is copied out at once, two words for each pixel of the frame's width, so nothing
        // here relies on the pointer after the next call.
        frames.back().pairs.insert(frames.back().pairs.end(), pairs,
                                   pairs + 2 * std::size_t{reader->frame().width});
      }
    }
  }
  return frames;
}

// Compares field by field; a field added to FrameInfo has to be added here too, or the test would
// not notice when it differs.
bool operator==(const FrameInfo& a, const FrameInfo& b) {
  return a.left == b.left && a.top == b.top && a.width == b.width && a.height == b.height &&
         a.delayMs == b.delayMs && a.disposal == b.disposal && a.blends == b.blends;
}

TEST(Frames, GifAndWebpHandOutEveryFrameAsStored) {
  // GIF: a first frame whose last lines lie below the canvas, which the page does not read; a
  // frame inside the canvas with a transparent index, shown for 50 ms and cleared to the
  // background; an interlaced one of 10 ms put back as it was; a last one below the canvas's
  // edge, which hands out every row of its own.
  std::vector<test::GifFrame> gifFrames = {
      {0, 2, 6, 4},
      {1, 2, 3, 2, {}, 2, false, 5, 2},
      {0, 0, 6, 5, {}, -1, true, 1, 3},
      {4, 3, 2, 4},
  };
  for (test::GifFrame& f : gifFrames) {
    for (std::size_t i = 0; i < std::size_t{f.width} * f.height; ++i) {
      // The frame's left edge shifts the pattern, so frames placed differently start on different
      // colours.
      f.indices.push_back(static_cast<std::uint8_t>((i * 3 + f.left) % kGifPalette.size()));
    }
  }
  const std::vector<FrameSeen> gif =
      framesAfterTheFirst(test::makeGif(6, 5, kGifPalette, gifFrames));
  ASSERT_EQ(gif.size(), 3u);
  // GIF counts delays in hundredths of a second, so 5 and 1 become 50 and 10 ms; its disposal
  // codes 2 and 3 become Background and Previous. The last frame covers rows 3 to 6 of a canvas 5
  // rows high, and its height is still given as 4.
  const FrameInfo gifInfos[] = {{1, 2, 3, 2, 50, Disposal::Background, true},
                                {0, 0, 6, 5, 10, Disposal::Previous, true},
                                {4, 3, 2, 4, 0, Disposal::Keep, true}};
  for (std::size_t n = 0; n < gif.size(); ++n) {
    const test::GifFrame& stored = gifFrames[n + 1];
    EXPECT_TRUE(gif[n].info == gifInfos[n]) << "GIF frame " << n + 2;
    std::vector<std::uint32_t> expected;
    for (const std::uint8_t index : stored.indices) {
      expected.push_back(index);
      // A transparent pixel has alpha 0 but keeps the palette colour beneath it.
      expected.push_back((index == stored.transparent ? 0 : 0xFF000000) | kGifPalette[index]);
    }
    EXPECT_EQ(gif[n].pairs, expected) << "GIF frame " << n + 2;
  }

  // WebP: a frame blended at an offset and disposed, then one that replaces its place.
  const std::vector<test::WebpFrame> webpFrames = {
      {0, 0, 6, 4, bgra(6, 4, 1)},
      {2, 2, 3, 2, bgra(3, 2, 2), 40, true, true},
      {0, 0, 2, 2, bgra(2, 2, 3), 70, false, false},
  };
  const std::vector<FrameSeen> webp =
      framesAfterTheFirst(test::makeWebpFrames(6, 4, webpFrames, true));
  ASSERT_EQ(webp.size(), 2u);
  // WebP's delays are in milliseconds already and pass through unchanged.
  const FrameInfo webpInfos[] = {{2, 2, 3, 2, 40, Disposal::Background, true},
                                 {0, 0, 2, 2, 70, Disposal::Keep, false}};
  for (std::size_t n = 0; n < webp.size(); ++n) {
    EXPECT_TRUE(webp[n].info == webpInfos[n]) << "WebP frame " << n + 2;
    const std::vector<std::uint8_t>& px = webpFrames[n + 1].bgra;
    std::vector<std::uint32_t> expected;
    for (std::size_t i = 0; i < px.size(); i += 4) {
      const std::uint32_t colour =
          std::uint32_t{px[i + 2]} << 16 | std::uint32_t{px[i + 1]} << 8 | px[i];
      expected.push_back(colour);
      // The alpha is handed on beside the colour, not applied to it: blending a later frame is
      // left to whoever receives the pairs.
      expected.push_back(std::uint32_t{px[i + 3]} << 24 | colour);
    }
    EXPECT_EQ(webp[n].pairs, expected) << "WebP frame " << n + 2;
  }

  // A still picture has no frame after its only one.
  EXPECT_TRUE(framesAfterTheFirst(test::makeWebp(3, 2, {bgra(3, 2, 4)}, true)).empty());
}

TEST(Fit, AveragesTheShownColoursOfEveryFormat) {
  // 23 columns do not divide by the 4 asked for, so the boxes have unequal widths.
  test::PngSpec spec{6, 8, 23, 11};
  spec.samples = samples(std::size_t{23} * 11 * 4, 8, 9);
  const Grid shown = expectedPng(spec, kWhiteBackground);
  const std::string page = convert(test::makePng(spec), every(kWhiteBackground, 4));
  // The boxes of the fitted page, as for BMP: means of the shown colours, rounded half up.
  const std::uint64_t w = 23;
  const std::uint64_t h = 11;
  const std::uint64_t c = 4;
  // The rows are halved against the columns and rounded to nearest, as in fittedSize() with its
  // last argument false: (11 * 4 + 23) / 46 = 1.
  const std::uint64_t r = std::max<std::uint64_t>((h * c + w) / (2 * w), 1);
  Grid fitted(r);
  for (std::uint64_t y = 0; y < r; ++y) {
    for (std::uint64_t x = 0; x < c; ++x) {
      std::uint64_t sums[3] = {};
      std::uint64_t n = 0;
      // Each box ends where the next begins, so every source pixel falls in exactly one. Across,
      // the edges are 0, 5, 11, 17 and 23, which gives widths of 5, 6, 6 and 6.
      for (std::uint64_t sy = y * h / r; sy < (y + 1) * h / r; ++sy) {
        for (std::uint64_t sx = x * w / c; sx < (x + 1) * w / c; ++sx, ++n) {
          for (int k = 0; k < 3; ++k) sums[k] += (shown[sy][sx].colour >> (16 - 8 * k)) & 0xFF;
        }
      }
      std::uint32_t mean = 0;
      // Red was summed first, so shifting the mean up by a byte each time ends with it on top. `n`
      // is not zero, because there are no more boxes than source pixels either way.
      for (const std::uint64_t sum : sums)
        mean = mean << 8 | static_cast<std::uint32_t>((sum + n / 2) / n);
      // A fitted pixel has no stored sample of its own, so its mean colour serves as its number as
      // well.
      fitted[y].push_back({mean, mean});
    }
  }
  EXPECT_EQ(body(page), expectedBody(fitted));
}

// Each format cut short, or with a damaged byte where its library checks one, is refused in the
// library's words; nothing of the page counts.
TEST(Damage, EachFormatCutShortIsRefused) {
  test::PngSpec spec{2, 8, 40, 30};
  spec.samples = samples(std::size_t{40} * 30 * 3, 8, 3);
  std::vector<std::uint8_t> pixels(std::size_t{40} * 30 * 3);
  for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<std::uint8_t>(i * 31);
  std::vector<std::uint8_t> indices(std::size_t{40} * 30);
  for (std::size_t i = 0; i < indices.size(); ++i) indices[i] = static_cast<std::uint8_t>(i % 7);
  const std::vector<std::pair<const char*, Bytes>> files = {
      {"PNG", test::makePng(spec)},
      {"JPEG", test::makeJpeg(40, 30, 3, pixels)},
      {"GIF", test::makeGif(40, 30, kGifPalette, {{0, 0, 40, 30, indices}})},
      {"WebP", test::makeWebp(40, 30, {bgra(40, 30, 5)}, false)},
  };
  for (const auto& [format, file] : files) {
    Failure failure;
    convert(test::cutTo(file, file.size() * 2 / 3), every(), &failure);
    EXPECT_EQ(failure.kind, FailureKind::Damaged) << format << ": " << failure.reason;
    EXPECT_FALSE(failure.reason.empty()) << format;
  }
  // A PNG whose pixel data fails its checksum.
  Bytes png = test::makePng(spec);
  // Exclusive or with a value other than zero is certain to change the byte.
  png[png.size() / 2] ^= 0x55;
  Failure failure;
  convert(png, every(), &failure);
  EXPECT_EQ(failure.kind, FailureKind::Damaged) << failure.reason;
}

TEST(Limits, APictureOfTooManyPixelsIsRefusedBeforeItIsDecoded) {
  test::PngSpec spec{0, 8, 300, 200};
  spec.samples.assign(std::size_t{300} * 200, 7);
  Settings settings = every();
  // One below the picture's 60000 pixels.
  settings.reader.mostPixels = std::uint64_t{300} * 200 - 1;
  Failure failure;
  convert(test::makePng(spec), settings, &failure);
  EXPECT_EQ(failure.kind, FailureKind::TooLarge);
  EXPECT_EQ(failure.width, 300);
  EXPECT_EQ(failure.height, 200);
  // Exactly the limit is still allowed, so the bound counts as within it; this conversion has to
  // succeed.
  settings.reader.mostPixels = std::uint64_t{300} * 200;
  convert(test::makePng(spec), settings);
}

// A progressive JPEG is decoded from coefficients of the whole picture, held at once: one that
// claims 32768 x 32768 pixels would need gigabytes, past what the decoder may hold.
TEST(Limits, APictureThatNeedsMoreThanTheBudgetHeldIsRefused) {
  std::vector<std::uint8_t> pixels(std::size_t{16} * 16 * 3, 0x80);
  Bytes jpeg = test::makeJpeg(16, 16, 3, pixels, {}, true);
  // After the two marker bytes come two of length and one of precision, so the height is at i + 5
  // and the width at i + 7, high byte first. 0x8000 is 32768, and 32768 x 32768 is 1073741824
  // pixels, the number the GIF case below has to exceed, so it is the memory and not the pixel
  // count that is at stake.
  for (std::size_t i = 0; i + 8 < jpeg.size(); ++i) {
    if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC2) {  // SOF2: its height and width
      jpeg[i + 5] = 0x80;
      jpeg[i + 6] = 0;
      jpeg[i + 7] = 0x80;
      jpeg[i + 8] = 0;
      break;
    }
  }
  Failure failure;
  convert(jpeg, every(), &failure);
  EXPECT_EQ(failure.kind, FailureKind::TooLarge) << failure.reason;
  EXPECT_EQ(failure.width, 32768);
  EXPECT_EQ(failure.height, 32768);
}

// Hostile files, each a few lines: what each may cost is bounded by its page, and past the bound
// it is refused with a message that names the file.
TEST(Limits, HostileFilesAreBoundedByTheirPage) {
  std::vector<std::uint8_t> pixels(std::size_t{16} * 8 * 3);
  for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<std::uint8_t>(i * 5);
  // Builds a marker segment around `head`, filled up with 'x'. The length field is big-endian and
  // counts its own two bytes but not the marker's: for 65000 it holds 65002, or 0xFD 0xEA. `size`
  // can be at most 65533, and `head` must fit in it.
  const auto app1 = [](std::string_view head, std::size_t size) {
    Bytes marker(4 + size, 'x');
    marker[0] = 0xFF;
    marker[1] = 0xE1;
    marker[2] = static_cast<std::uint8_t>((size + 2) >> 8);
    marker[3] = static_cast<std::uint8_t>(size + 2);
    std::copy(head.begin(), head.end(), marker.begin() + 4);
    return marker;
  };
  // APP1 markers that are not Exif, many of them, before the one that is: skipped, not held, and
  // the orientation still found.
  {
    const Bytes turned = test::makeJpeg(16, 8, 3, pixels, test::exifOrientation(6));
    // The first two bytes are the start-of-image marker, which must stay in front; the added
    // markers go between it and the rest.
    Bytes many(turned.begin(), turned.begin() + 2);
    // 200 segments of 65004 bytes are about 12.4 MiB, below the 16 MiB of unused data past which a
    // file is refused.
    for (int i = 0; i < 200; ++i) {
      const Bytes marker = app1("http://ns.adobe.com/xap/1.0/", 65000);
      many.insert(many.end(), marker.begin(), marker.end());
    }
    many.insert(many.end(), turned.begin() + 2, turned.end());
    // The bodies alone are compared, since the facts below them state different file sizes.
    EXPECT_EQ(body(convert(many)), body(convert(turned)));
  }
  // A GIF frame of 65535 x 65535 on a canvas of 1 x 1: refused before a line is decoded.
  {
    // Written by hand: the frame's header claims 4294836225 pixels while the data after it is a
    // few bytes, so the refusal has to come from the claimed size.
    const Bytes gif = {'G', 'I', 'F',  '8',  '9', 'a',  1,    0,    1,    0,
                       0,   0,   0,                                           // canvas, no table
                       ',', 0,   0,    0,    0,   0xFF, 0xFF, 0xFF, 0xFF, 0,  // the frame
                       2,   2,   0x4C, 0x01, 0,   ';'};
    Failure failure;
    convert(gif, every(), &failure);
    EXPECT_EQ(messages::failure(failure, "big.gif", "big.html", messages::Wording::Options),
              "Error: file big.gif is a GIF picture of 65535 x 65535, too large to draw: its first "
              "frame has more than 1073741824 pixels\n");
  }
  // A PNG whose last image data fails its checksum: refused, as one whose first data does.
  {
    test::PngSpec spec{2, 8, 3, 2};
    spec.samples.assign(std::size_t{3} * 2 * 3, 200);
    Bytes png = test::makePng(spec);
    // Each match overwrites the one before, so the loop ends on the last image data chunk, or the
    // only one.
    std::size_t lastData = 0;
    for (std::size_t i = 0; i + 4 < png.size(); ++i) {
      if (std::string_view(reinterpret_cast<const char*>(png.data() + i), 4) == "IDAT") {
        lastData = i;
      }
    }
    // A chunk's length is the four big-endian bytes before its type. The top byte is widened
    // first, because shifted by 24 it could overflow an int.
    const std::size_t length = std::size_t{png[lastData - 4]} << 24 | png[lastData - 3] << 16 |
                               png[lastData - 2] << 8 | png[lastData - 1];
    // The type is followed by `length` bytes of data and then the checksum, so this flips the
    // checksum's first byte and leaves the data as it was.
    png[lastData + 4 + length] ^= 0xFF;  // the chunk's CRC
    Failure failure;
    convert(png, every(), &failure);
    EXPECT_EQ(failure.kind, FailureKind::Damaged) << failure.reason;
  }
  // A turned grey picture that says it is 16000 x 16000: the 244 MiB it is held in, turned, and
  // the library's coefficients of it are counted together, and past the budget it is refused
  // before either is held.
  {
    std::vector<std::uint8_t> grey(std::size_t{16} * 16, 0x80);
    Bytes jpeg = test::makeJpeg(16, 16, 1, grey, test::exifOrientation(6), true);
    for (std::size_t i = 0; i + 8 < jpeg.size(); ++i) {
      if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC2) {  // SOF2: its height and width
        // 16000 is 0x3E80, written as 0x3E and 0x80. Height and width get the same value. One byte
        // a pixel makes 256000000 bytes, the 244 MiB above, which alone would stay under the 267
        // MiB in the message.
        jpeg[i + 5] = jpeg[i + 7] = 16000 >> 8;
        jpeg[i + 6] = jpeg[i + 8] = 16000 & 0xFF;
        break;
      }
    }
    Failure failure;
    convert(jpeg, every(), &failure);
    EXPECT_EQ(messages::failure(failure, "big.jpg", "big.html", messages::Wording::Options),
              "Error: file big.jpg is a JPEG picture of 16000 x 16000, too large to draw: it needs "
              "more than the 267 MiB the decoder may hold\n");
  }
  // More than 16 MiB of chunks or markers the page does not use, before the picture's data or
  // after it: refused, where 15 MiB are passed over.
  {
    // After the picture's data, its size is known.
    const auto refusal = [](const char* name, const char* format, const char* size) {
      // `size` is empty when the refusal comes before the header that gives the picture's size has
      // been read.
      return std::string("Error: file ") + name + " is a " + format + " picture" + size +
             ", too large to draw: it has more than 16 MiB of data the page does not use "
             "before or after its picture\n";
    };
    const auto jpegAfter = [&](unsigned mib, bool after) {
      const Bytes plain = test::makeJpeg(16, 8, 3, pixels);
      Bytes markers;
      // Each segment is 65534 bytes with its marker and length, so 16 of them fall 32 bytes short
      // of a MiB. 15 MiB of them stay under the limit and 17 go clearly over it.
      for (unsigned i = 0; i < mib * 16; ++i) {
        Bytes marker = app1("ICC_PROFILE", 65536 - 2 - 4);
        marker[1] = 0xE2;  // APP2
        markers.insert(markers.end(), marker.begin(), marker.end());
      }
      // Either everything up to the two-byte end marker, or just the two-byte start marker; the
      // rest of the plain file follows the added segments below, so the result is still well
      // formed.
      Bytes jpeg(plain.begin(), after ? plain.end() - 2 : plain.begin() + 2);
      jpeg.insert(jpeg.end(), markers.begin(), markers.end());
      jpeg.insert(jpeg.end(), after ? plain.end() - 2 : plain.begin() + 2, plain.end());
      return jpeg;
    };
    const auto pngWith = [](unsigned before, unsigned after) {
      test::PngSpec spec{2, 8, 3, 2};
      spec.samples.assign(std::size_t{3} * 2 * 3, 200);
      spec.privateMiBBefore = before;
      spec.privateMiBAfter = after;
      return test::makePng(spec);
    };
    const auto gifAfterComment = [&](std::size_t mib) {
      const Bytes plain = test::makeGif(2, 1, {0, 0xFFFFFF}, {{0, 0, 2, 1, {0, 1}}});
      const Bytes comment = test::gifComment(mib << 20);
      // After the header, the screen and its colour table.
      Bytes gif = plain;
      // 13 is the 6-byte header and the 7-byte screen descriptor, and 6 more are the table's two
      // colours of three bytes.
      gif.insert(gif.begin() + 13 + 6, comment.begin(), comment.end());
      return gif;
    };
    // Called without a Failure, so this is itself the check that 15 MiB are accepted.
    convert(gifAfterComment(15));
    Failure failure;
    convert(gifAfterComment(17), every(), &failure);
    EXPECT_EQ(messages::failure(failure, "a.gif", "a.html", messages::Wording::Options),
              refusal("a.gif", "GIF", ""));
    // Both formats are tried with the data before the picture and after it. The count must cover
    // the end of the file too, even though the rows are complete by then.
    for (const bool after : {false, true}) {
      convert(jpegAfter(15, after));
      convert(pngWith(after ? 0 : 15, after ? 15 : 0));
      convert(jpegAfter(17, after), every(), &failure);
      EXPECT_EQ(messages::failure(failure, "a.jpg", "a.html", messages::Wording::Options),
                refusal("a.jpg", "JPEG", after ? " of 16 x 8" : ""));
      convert(pngWith(after ? 0 : 17, after ? 17 : 0), every(), &failure);
      EXPECT_EQ(messages::failure(failure, "a.png", "a.html", messages::Wording::Options),
                refusal("a.png", "PNG", after ? " of 3 x 2" : ""));
    }
  }
  // A progressive picture whose last scan comes again and again: refused past 500 scans.
  {
    const Bytes jpeg = test::makeJpeg(16, 8, 3, pixels, {}, true);
    std::size_t lastScan = 0;
    for (std::size_t i = 0; i + 1 < jpeg.size(); ++i) {
      // 0xFF 0xDA starts a scan. Inside compressed data a 0xFF byte is followed by a zero or a
      // restart marker, so the pair is not found there, and the last match is the last scan.
      if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xDA) lastScan = i;
    }
    // The end marker is taken off here and put back after the copies, as the decoder would stop at
    // it and never see them.
    Bytes scans(jpeg.begin(), jpeg.end() - 2);
    // 600 copies on top of the picture's own scans go well past the limit of 500, while the
    // picture itself is only 16 x 8.
    for (int i = 0; i < 600; ++i) {
      scans.insert(scans.end(), jpeg.begin() + static_cast<std::ptrdiff_t>(lastScan),
                   jpeg.end() - 2);
    }
    scans.insert(scans.end(), {0xFF, 0xD9});
    Failure failure;
    convert(scans, every(), &failure);
    EXPECT_EQ(messages::failure(failure, "scans.jpg", "scans.html", messages::Wording::Options),
              "Error: file scans.jpg is a JPEG picture of 16 x 8, too large to draw: it has more "
              "than 500 progressive scans\n");
  }
}

}  // namespace
}  // namespace quorvel
