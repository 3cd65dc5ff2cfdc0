// Colour profiles and code points: every carrier's embedded profile makes the page's colours the
// ones lcms2's own transform makes of the stored values (relative colorimetric, black-point
// compensation), to within a step; an sRGB profile, a damaged one and --no-profile leave the
// stored colours.
#include <gtest/gtest.h>

#include <lcms2.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "core/byte_source.h"
#include "formats/formats.h"
#include "page/conversion.h"
#include "page_body.h"
#include "picture_writers.h"
#include "pixels/colour_profile.h"
#include "pixels/picture_reader.h"
#include "pixels/shown_colour.h"
#include "recording_sink.h"

namespace quorvel {
namespace {

using test::Bytes;

constexpr cmsCIExyY kD65 = {0.3127, 0.3290, 1.0};

cmsHPROFILE rgbProfile(const cmsCIExyYTRIPLE& primaries, cmsToneCurve* curve) {
  cmsToneCurve* curves[3] = {curve, curve, curve};
  cmsHPROFILE profile = cmsCreateRGBProfile(&kD65, &primaries, curves);
  cmsFreeToneCurve(curve);
  return profile;
}

using test::adobeRgbProfile;
using test::greyProfile;

// A phone's wide gamut.
cmsHPROFILE displayP3() {
  const cmsFloat64Number srgbCurve[5] = {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045};
  return rgbProfile({{0.680, 0.320, 1}, {0.265, 0.690, 1}, {0.150, 0.060, 1}},
                    cmsBuildParametricToneCurve(nullptr, 4, srgbCurve));
}
Bytes srgb() {
  return test::savedProfile(cmsCreate_sRGBProfile());
}

// lcms2's own transform of 8-bit stored colours to sRGB, as browsers make it.
struct Reference {
  Reference(cmsHPROFILE profile, bool grey) : grey(grey) {
    cmsHPROFILE out = cmsCreate_sRGBProfile();
    transform = cmsCreateTransform(profile, grey ? TYPE_GRAY_8 : TYPE_RGB_8, out, TYPE_RGB_8,
                                   INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_BLACKPOINTCOMPENSATION);
    cmsCloseProfile(out);
    cmsCloseProfile(profile);
  }
  Reference(const Bytes& profile, bool grey)
      : Reference(
            cmsOpenProfileFromMem(profile.data(), static_cast<cmsUInt32Number>(profile.size())),
            grey) {}
  ~Reference() { cmsDeleteTransform(transform); }
  Reference(const Reference&) = delete;
  Reference& operator=(const Reference&) = delete;
  // 0xRRGGBB of an 0xRRGGBB colour, or of a grey level.
  std::uint32_t operator()(std::uint32_t stored) const {
    if (grey) stored <<= 16;
    const std::uint8_t in[3] = {static_cast<std::uint8_t>(stored >> 16),
                                static_cast<std::uint8_t>(stored >> 8),
                                static_cast<std::uint8_t>(stored)};
    std::uint8_t out[3] = {};
    cmsDoTransform(transform, in, out, 1);
    return rgb(out[0], out[1], out[2]);
  }
  bool grey;
  cmsHTRANSFORM transform;
};

bool withinAStep(std::uint32_t a, std::uint32_t b) {
  for (unsigned shift = 0; shift < 24; shift += 8) {
    if (std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)) >
        1) {
      return false;
    }
  }
  return true;
}

struct Drawn {
  std::vector<std::uint32_t> numbers;
  std::vector<std::uint32_t> colours;
  ColourNote note = ColourNote::None;
};

// Every pixel's number and shown colour as the reader hands them to a page.
Drawn drawn(const Bytes& bytes, bool profiles = true) {
  Settings settings;
  settings.reader.formats = Formats::Every;
  settings.reader.profiles = profiles;
  MemorySource source(bytes);
  bool empty = false;
  std::unique_ptr<PictureReader> reader = readerFor(sniff(source, empty), source, settings);
  EXPECT_TRUE(reader != nullptr);
  Drawn seen;
  if (reader == nullptr) return seen;
  const Failure f = reader->readHeader();
  EXPECT_FALSE(f) << f.reason;
  if (f) return seen;
  test::RecordingSink sink;
  EXPECT_FALSE(pourRows(*reader, sink));
  seen.note = reader->colourNote();
  std::size_t shown = 0;
  for (const auto& row : sink.rows) {
    for (const std::uint32_t number : row) {
      seen.numbers.push_back(number);
      switch (reader->image().kind) {
        case PixelKind::Indexed:
          seen.colours.push_back(reader->image().palette[number & 0xFF]);
          break;
        case PixelKind::Shown:
          seen.colours.push_back(sink.colours[shown++]);
          break;
        default:
          seen.colours.push_back(number & 0xFFFFFF);
          break;
      }
    }
  }
  return seen;
}

constexpr std::uint32_t kWidth = 16;
constexpr std::uint32_t kHeight = 12;

// Saturated and dark colours, where a wide gamut differs most from sRGB.
std::vector<std::uint8_t> rgbSamples(unsigned channels = 3) {
  std::vector<std::uint8_t> samples;
  for (std::uint32_t y = 0; y < kHeight; ++y) {
    for (std::uint32_t x = 0; x < kWidth; ++x) {
      samples.push_back(static_cast<std::uint8_t>(x * 17));
      samples.push_back(static_cast<std::uint8_t>(255 - y * 21));
      samples.push_back(static_cast<std::uint8_t>((x * y * 7) & 0xFF));
      if (channels == 4) samples.push_back(static_cast<std::uint8_t>(x * 16 + y));
    }
  }
  return samples;
}
std::vector<std::uint8_t> greySamples() {
  std::vector<std::uint8_t> samples;
  for (std::uint32_t i = 0; i < kWidth * kHeight; ++i) {
    samples.push_back(static_cast<std::uint8_t>(i * 4 / 3));
  }
  return samples;
}
std::vector<std::uint16_t> wide(const std::vector<std::uint8_t>& samples) {
  return {samples.begin(), samples.end()};
}

struct CarrierCase {
  const char* name;
  bool grey;
  Bytes (*make)(const Bytes& profile);
};

const CarrierCase kCarriers[] = {
    {"JpegInThreeChunks", false,
     [](const Bytes& profile) {
       return test::makeJpeg(kWidth, kHeight, 3, rgbSamples(), {}, false, profile, 3);
     }},
    {"JpegGrey", true,
     [](const Bytes& profile) {
       return test::makeJpeg(kWidth, kHeight, 1, greySamples(), {}, false, profile, 1);
     }},
    {"PngIccp", false,
     [](const Bytes& profile) {
       test::PngSpec spec{2, 8, kWidth, kHeight};
       spec.samples = wide(rgbSamples());
       spec.profile = profile;
       return test::makePng(spec);
     }},
    {"PngGreyIccp", true,
     [](const Bytes& profile) {
       test::PngSpec spec{0, 8, kWidth, kHeight};
       spec.samples = wide(greySamples());
       spec.profile = profile;
       return test::makePng(spec);
     }},
    {"PngPalette", false,
     [](const Bytes& profile) {
       test::PngSpec spec{3, 8, kWidth, kHeight};
       for (std::uint32_t i = 0; i < 64; ++i) spec.palette.push_back(i * 0x030507 + 0x400000);
       for (std::uint32_t i = 0; i < kWidth * kHeight; ++i) spec.samples.push_back(i % 64);
       spec.profile = profile;
       return test::makePng(spec);
     }},
    {"WebpIccp", false,
     [](const Bytes& profile) {
       const std::vector<std::uint8_t> rgb = rgbSamples();
       std::vector<std::uint8_t> bgra;
       for (std::size_t i = 0; i < rgb.size(); i += 3) {
         bgra.insert(bgra.end(), {rgb[i + 2], rgb[i + 1], rgb[i], 255});
       }
       return test::makeWebp(kWidth, kHeight, {bgra}, false, {}, profile);
     }},
    {"Tiff16Bit", false,
     [](const Bytes& profile) {
       test::TiffSpec spec{kWidth, kHeight, 16, 3, 2};
       for (const std::uint8_t v : rgbSamples()) spec.values.push_back(v * 257);
       spec.profile = profile;
       return test::makeTiff(spec);
     }},
    {"HeifProfile", false,
     [](const Bytes& profile) {
       test::YuvSpec spec{kWidth, kHeight};
       spec.samples = wide(rgbSamples());
       spec.profile = profile;
       return test::makeHeif(spec);
     }},
    {"AvifProfile", false,
     [](const Bytes& profile) {
       test::YuvSpec spec{kWidth, kHeight};
       spec.samples = wide(rgbSamples());
       spec.profile = profile;
       return test::makeAvif(spec);
     }},
    {"JxlProfile", false,
     [](const Bytes& profile) {
       test::JxlSpec spec{{kWidth, kHeight}};
       spec.picture.samples = wide(rgbSamples());
       spec.picture.profile = profile;
       return test::makeJxl(spec);
     }},
    {"JxlGreyProfile", true,
     [](const Bytes& profile) {
       test::JxlSpec spec{{kWidth, kHeight}};
       spec.picture.monochrome = true;
       spec.picture.samples = wide(greySamples());
       spec.picture.profile = profile;
       return test::makeJxl(spec);
     }},
    {"TiffGrey", true,
     [](const Bytes& profile) {
       test::TiffSpec spec{kWidth, kHeight, 8, 1, 1};
       spec.values = wide(greySamples());
       spec.profile = profile;
       return test::makeTiff(spec);
     }},
};

class Carrier : public testing::TestWithParam<CarrierCase> {};

// The stored colours are the ones --no-profile draws, as today; the page's are lcms2's of them,
// and a grey's or an index's number stays the stored one.
TEST_P(Carrier, DrawsTheProfilesColoursAsLcms2MakesThem) {
  const CarrierCase& c = GetParam();
  const Bytes profile = c.grey ? greyProfile() : adobeRgbProfile();
  const Bytes picture = c.make(profile);
  if (picture.empty()) GTEST_SKIP() << "this build's library has no encoder";
  const Drawn stored = drawn(picture, false);
  const Drawn shown = drawn(picture);
  const Reference reference(profile, c.grey);
  ASSERT_EQ(shown.colours.size(), std::size_t{kWidth} * kHeight);
  ASSERT_EQ(stored.colours.size(), shown.colours.size());
  EXPECT_EQ(shown.note, ColourNote::None);
  std::size_t changed = 0;
  for (std::size_t i = 0; i < shown.colours.size(); ++i) {
    const std::uint32_t expected = reference(c.grey ? stored.colours[i] & 0xFF : stored.colours[i]);
    EXPECT_TRUE(withinAStep(shown.colours[i], expected))
        << i << ": " << std::hex << shown.colours[i] << " for " << stored.colours[i] << ", lcms2 "
        << expected;
    changed += shown.colours[i] != stored.colours[i] ? 1 : 0;
    const bool sampled = c.grey || std::string(c.name) == "PngPalette";
    EXPECT_EQ(shown.numbers[i], sampled ? stored.numbers[i] : shown.colours[i]) << i;
  }
  EXPECT_GT(changed, shown.colours.size() / 2);
}

INSTANTIATE_TEST_SUITE_P(Carriers, Carrier, testing::ValuesIn(kCarriers),
                         [](const auto& info) { return std::string(info.param.name); });

// With alpha, the colour is made sRGB first and then laid over the page.
TEST(Profile, AlphaIsLaidOverTheProfilesColours) {
  test::PngSpec spec{6, 8, kWidth, kHeight};
  const std::vector<std::uint8_t> samples = rgbSamples(4);
  spec.samples = wide(samples);
  spec.profile = adobeRgbProfile();
  const Drawn shown = drawn(test::makePng(spec));
  const Reference reference(spec.profile, false);
  for (std::size_t i = 0; i < shown.colours.size(); ++i) {
    const std::uint32_t converted =
        reference(rgb(samples[4 * i], samples[4 * i + 1], samples[4 * i + 2]));
    EXPECT_TRUE(withinAStep(shown.numbers[i], converted)) << i;
    EXPECT_EQ(shown.colours[i], composite(shown.numbers[i], samples[4 * i + 3], kBlackBackground))
        << i;
  }
}

// Nothing changes where the profile is sRGB's, a PNG says sRGB, the profile cannot be read or
// the stored colours are asked for: the page's body is the one without a profile, byte for byte
// (its facts give the file's size).
TEST(Profile, WhatLeavesTheStoredColours) {
  const auto page = [](const Bytes& bytes, bool profiles = true) {
    Settings settings;
    settings.reader.formats = Formats::Every;
    settings.reader.profiles = profiles;
    std::string text;
    EXPECT_FALSE(convertBytes(bytes, "p", settings, text));
    return test::body(text);
  };
  const auto jpeg = [](const Bytes& profile) {
    return test::makeJpeg(kWidth, kHeight, 3, rgbSamples(), {}, false, profile, 2);
  };
  const std::string plain = page(jpeg({}));
  EXPECT_EQ(page(jpeg(srgb())), plain);
  EXPECT_EQ(drawn(jpeg(srgb())).note, ColourNote::None);
  EXPECT_EQ(page(jpeg(adobeRgbProfile()), false), plain);
  EXPECT_NE(page(jpeg(adobeRgbProfile())), plain);

  Bytes damaged = adobeRgbProfile();
  damaged.resize(damaged.size() / 2);
  EXPECT_EQ(page(jpeg(damaged)), plain);
  EXPECT_EQ(drawn(jpeg(damaged)).note, ColourNote::ProfileDamaged);
  EXPECT_EQ(drawn(jpeg(Bytes(300, 0x55))).note, ColourNote::ProfileDamaged);
  // A grey profile on a colour picture.
  EXPECT_EQ(drawn(jpeg(greyProfile())).note, ColourNote::ProfileUnfit);

  test::PngSpec spec{2, 8, kWidth, kHeight};
  spec.samples = wide(rgbSamples());
  const std::string plainPng = page(test::makePng(spec));
  spec.profile = adobeRgbProfile();
  spec.srgb = true;
  EXPECT_EQ(page(test::makePng(spec)), plainPng);
}

// Code points build the profile they name: Display P3's as lcms2 makes it of the same primaries
// and curve; sRGB's and unspecified ones change nothing; PQ is mapped, with its note.
TEST(CodePoints, NameTheirPrimariesAndTransfer) {
  ColourNote note = ColourNote::None;
  const ColourTransform p3 = ColourTransform::ofCodePoints({12, 13}, note);
  ASSERT_TRUE(p3.applies());
  EXPECT_EQ(note, ColourNote::None);
  const Reference reference(displayP3(), false);
  for (std::uint32_t r = 0; r < 256; r += 15) {
    for (std::uint32_t g = 0; g < 256; g += 15) {
      for (std::uint32_t b = 0; b < 256; b += 15) {
        const std::uint32_t stored = rgb(r, g, b);
        EXPECT_TRUE(withinAStep(p3.colour(stored), reference(stored))) << std::hex << stored;
      }
    }
  }
  EXPECT_FALSE(ColourTransform::ofCodePoints({1, 13}, note).applies());
  EXPECT_FALSE(ColourTransform::ofCodePoints({2, 2}, note).applies());
  EXPECT_EQ(note, ColourNote::None);

  const ColourTransform pq = ColourTransform::ofCodePoints({9, 16}, note);
  EXPECT_TRUE(pq.applies());
  EXPECT_EQ(note, ColourNote::HdrPq);
  // The reference white (PQ's 58%, 203 cd/m²) is the page's white; brighter is clipped to it.
  EXPECT_TRUE(withinAStep(pq.colour(rgb(148, 148, 148)), 0xFFFFFF))
      << std::hex << pq.colour(0x949494);
  EXPECT_EQ(pq.colour(0xFFFFFF), 0xFFFFFFu);
  EXPECT_LT(pq.colour(rgb(100, 100, 100)) & 0xFF, 200u);
}

// A HEIF's or an AVIF's nclx names Display P3: its colours are lcms2's of a P3 profile.
TEST(CodePoints, AnNclxBoxIsApplied) {
  for (const bool avif : {false, true}) {
    test::YuvSpec spec{kWidth, kHeight};
    spec.samples = wide(rgbSamples());
    spec.primaries = 12;
    spec.transfer = 13;
    const Bytes file = avif ? test::makeAvif(spec) : test::makeHeif(spec);
    if (file.empty()) GTEST_SKIP() << "this build's library has no encoder";
    const Drawn stored = drawn(file, false);
    const Drawn shown = drawn(file);
    const Reference reference(displayP3(), false);
    ASSERT_EQ(shown.colours.size(), std::size_t{kWidth} * kHeight);
    for (std::size_t i = 0; i < shown.colours.size(); ++i) {
      EXPECT_TRUE(withinAStep(shown.colours[i], reference(stored.colours[i])))
          << avif << " " << i << std::hex << " " << shown.colours[i] << " " << stored.colours[i]
          << " " << reference(stored.colours[i]);
    }
    EXPECT_NE(shown.colours, stored.colours);
  }
}

// A JPEG XL coded in BT.2100 PQ is mapped to SDR by the code points' rule, with its note.
TEST(CodePoints, AJpegXlInPqIsMappedWithItsNote) {
  test::JxlSpec spec{{kWidth, kHeight}};
  spec.picture.samples = wide(rgbSamples());
  spec.picture.primaries = 9;
  spec.picture.transfer = 16;
  const Bytes file = test::makeJxl(spec);
  const Drawn stored = drawn(file, false);
  const Drawn shown = drawn(file);
  EXPECT_EQ(shown.note, ColourNote::HdrPq);
  EXPECT_EQ(stored.note, ColourNote::None);
  ColourNote note = ColourNote::None;
  const ColourTransform pq = ColourTransform::ofCodePoints({9, 16}, note);
  ASSERT_EQ(shown.colours.size(), stored.colours.size());
  for (std::size_t i = 0; i < shown.colours.size(); ++i) {
    EXPECT_EQ(shown.colours[i], pq.colour(stored.colours[i])) << i;
  }
}

// The per-channel sums that stand in for the library's matrix-shaper transform agree with it to
// a step over a dense grid of colours, not only the probes they were checked on.
TEST(CodePoints, TheSumsAgreeWithTheLibraryEverywhere) {
  ColourNote note = ColourNote::None;
  const Bytes profile = adobeRgbProfile();
  const ColourTransform adobe = ColourTransform::ofProfile(profile, StoredColours::Rgb, note);
  ASSERT_TRUE(adobe.applies());
  const Reference reference(profile, false);
  int worst = 0;
  for (std::uint32_t r = 0; r < 256; r += 5) {
    for (std::uint32_t g = 0; g < 256; g += 5) {
      for (std::uint32_t b = 0; b < 256; b += 5) {
        const std::uint32_t ours = adobe.colour(rgb(r, g, b));
        const std::uint32_t theirs = reference(rgb(r, g, b));
        for (unsigned shift = 0; shift < 24; shift += 8) {
          worst = std::max(worst, std::abs(static_cast<int>((ours >> shift) & 0xFF) -
                                           static_cast<int>((theirs >> shift) & 0xFF)));
        }
      }
    }
  }
  EXPECT_LE(worst, 1);
}

}  // namespace
}  // namespace quorvel
