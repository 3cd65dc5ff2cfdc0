// What every reader owes the sinks, whatever its format: the test a new format's reader must pass.
// Each case is a fixture of a vertical gradient (white at the top, black at the bottom) through the
// format's own writer; the reader is found as the conversion finds it, by the file's signature.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bmp/bmp_decoder.h"
#include "bmp_builder.h"
#include "core/byte_reader.h"
#include "counting_source.h"
#include "formats/formats.h"
#include "picture_writers.h"
#include "pixels/picture_reader.h"
#include "pixels/pixel_rule.h"

namespace quorvel {
namespace {

using test::Bytes;

constexpr std::uint32_t kWidth = 21;
constexpr std::uint32_t kHeight = 16;

// Row y's grey: 255 at the top, 0 at the bottom.
std::uint8_t levelOf(std::uint32_t y) {
  return static_cast<std::uint8_t>(255 * (kHeight - 1 - y) / (kHeight - 1));
}

// Checks every run against the picture its reader described, and keeps each row's pixels, their
// number of them and their mean brightness.
class ConformingSink {
 public:
  explicit ConformingSink(const ImageInfo& image) : image_(image), rule_(image) {}

  bool beginRow() {
    if (!rows_.empty()) {
      EXPECT_EQ(rows_.back().pixels, image_.width) << "row " << rows_.size();
    }
    rows_.push_back({});
    return true;
  }
  template <unsigned Bits>
  void putRun(PixelRun<Bits> run) {
    if constexpr (Bits <= 8) {
      EXPECT_EQ(image_.kind, PixelKind::Indexed);
      EXPECT_EQ(image_.bits, Bits);
    } else {
      EXPECT_EQ(image_.kind, PixelKind::Direct);
      EXPECT_EQ(image_.bits, Bits);
    }
    take(run);
  }
  void putRun(RepeatRun run) {
    EXPECT_EQ(image_.kind, PixelKind::Indexed);
    take(run);
  }
  template <unsigned Bytes>
  void putRun(MaskedRun<Bytes> run) {
    EXPECT_EQ(image_.kind, PixelKind::Masked);
    EXPECT_EQ(image_.bits, 8 * Bytes);
    take(run);
  }
  void putRun(ShownRun run) {
    EXPECT_EQ(image_.kind, PixelKind::Shown);
    take(run);
  }

  struct Row {
    std::uint64_t pixels = 0;
    std::uint64_t brightness = 0;  // the sum of the shown colours' channels
  };
  const std::vector<Row>& rows() const { return rows_; }

 private:
  template <class Run>
  void take(const Run& run) {
    ASSERT_FALSE(rows_.empty()) << "a run before any row";
    EXPECT_GT(run.count, 0u);
    EXPECT_LE(run.count, kLongestRun);
    Row& row = rows_.back();
    EXPECT_LE(row.pixels + run.count, image_.width) << "a run past its row's end";
    for (std::size_t i = 0; i < run.count; ++i) {
      const std::uint32_t colour = rule_.colourOf(run, i, PixelRule::numberOf(run, i));
      EXPECT_EQ(colour >> 24, 0u) << "a shown colour is 0xRRGGBB";
      row.brightness += (colour & 0xFF) + ((colour >> 8) & 0xFF) + (colour >> 16);
    }
    row.pixels += run.count;
  }

  ImageInfo image_;
  PixelRule rule_;
  std::vector<Row> rows_;
};

struct Conformance {
  const char* name;
  Bytes file;
  std::int64_t bitsPerPixel;  // as the page states it
};

void PrintTo(const Conformance& c, std::ostream* os) {
  *os << c.name;
}

// What the conversion's reader makes of `bytes` from `source`: the failure that ends it, or the
// picture its header described, the runs and the facts after them.
struct Read {
  Failure failure;
  ImageInfo image;
  std::vector<ConformingSink::Row> rows;
  PictureFacts facts;
};

Read readThrough(ByteSource& source) {
  Read read;
  Settings settings;
  settings.reader.formats = Formats::Every;
  bool empty = false;
  const SignatureKind kind = sniff(source, empty);
  if (std::unique_ptr<PictureReader> reader = readerFor(kind, source, settings)) {
    if ((read.failure = reader->readHeader())) return read;
    read.image = reader->image();
    ConformingSink sink(read.image);
    read.failure = pourRows(*reader, sink);
    reader->countFramesNotDrawn();
    read.rows = sink.rows();
    read.facts = reader->facts();
    return read;
  }
  ByteReader input(source);
  BmpDecoder decoder(input);
  if ((read.failure = decoder.readHeader(settings.reader))) return read;
  read.image = decoder.image();
  ConformingSink sink(read.image);
  read.failure = decoder.decode(sink);
  read.rows = sink.rows();
  read.facts = decoder.facts();
  return read;
}

class Readers : public testing::TestWithParam<Conformance> {};

TEST_P(Readers, HandTheirPictureOnAsEverySinkExpects) {
  const Conformance& c = GetParam();
  test::CountingSource source(c.file);
  const Read read = readThrough(source);
  ASSERT_FALSE(read.failure) << read.failure.reason;
  // The header described the whole upright picture before the first row.
  EXPECT_EQ(read.image.width, kWidth);
  EXPECT_EQ(read.image.rows, kHeight);
  // Every row came, whole and top first: each darker than the one above it.
  ASSERT_EQ(read.rows.size(), kHeight);
  EXPECT_EQ(read.rows.back().pixels, kWidth);
  for (std::size_t y = 1; y < read.rows.size(); ++y) {
    EXPECT_LT(read.rows[y].brightness, read.rows[y - 1].brightness) << "row " << y;
  }
  // The facts, once the rows are read, are the file's.
  EXPECT_EQ(read.facts.fileSize, static_cast<std::int64_t>(c.file.size()));
  EXPECT_EQ(read.facts.width, kWidth);
  EXPECT_EQ(std::abs(read.facts.height), kHeight);
  EXPECT_EQ(read.facts.bitsPerPixel, c.bitsPerPixel);
}

TEST_P(Readers, RefuseTheirFileCutShort) {
  const Conformance& c = GetParam();
  // Cut inside the picture's data: what a reader needs of a trailer after it is its own to say.
  for (const std::size_t kept : {c.file.size() / 3, c.file.size() * 2 / 3}) {
    const Bytes cut = test::cutTo(c.file, kept);
    test::CountingSource source(cut);
    const Read read = readThrough(source);
    ASSERT_TRUE(read.failure) << kept << " of " << c.file.size() << " bytes";
    EXPECT_TRUE(read.failure.kind == FailureKind::Truncated ||
                read.failure.kind == FailureKind::Damaged)
        << kept << " of " << c.file.size() << " bytes: " << static_cast<int>(read.failure.kind);
  }
}

// The gradient in each format's own terms.
std::vector<std::uint8_t> greys() {
  std::vector<std::uint8_t> samples;
  for (std::uint32_t y = 0; y < kHeight; ++y) samples.insert(samples.end(), kWidth, levelOf(y));
  return samples;
}
std::vector<std::uint8_t> channels(unsigned count, bool alpha = false) {
  std::vector<std::uint8_t> samples;
  for (const std::uint8_t grey : greys()) {
    samples.insert(samples.end(), count - (alpha ? 1 : 0), grey);
    if (alpha) samples.push_back(200);
  }
  return samples;
}
test::Rows greyRows(std::uint32_t scale) {
  return test::makeRows(kWidth, kHeight, [scale](int, int y) {
    return levelOf(static_cast<std::uint32_t>(y)) * scale;
  });
}
std::vector<std::uint32_t> greyPalette() {
  std::vector<std::uint32_t> palette;
  for (std::uint32_t v = 0; v < 256; ++v) palette.push_back(v * 0x010101);
  return palette;
}
Bytes png(unsigned colourType, bool interlaced = false) {
  test::PngSpec spec{colourType, 8, kWidth, kHeight};
  const unsigned perPixel = colourType == 2 ? 3 : colourType == 6 ? 4 : 1;
  for (const std::uint8_t v : channels(perPixel, colourType == 6)) spec.samples.push_back(v);
  if (colourType == 3) spec.palette = greyPalette();
  spec.interlaced = interlaced;
  return test::makePng(spec);
}
Bytes gif() {
  test::GifFrame frame{0, 0, kWidth, kHeight, greys()};
  return test::makeGif(kWidth, kHeight, greyPalette(), {frame});
}
Bytes tiff(bool tiled) {
  test::TiffSpec spec{.width = kWidth,
                      .height = kHeight,
                      .samples = 3,
                      .photometric = 2,
                      .tiled = tiled,
                      .compression = 5};
  for (const std::uint8_t v : channels(3)) spec.values.push_back(v);
  return test::makeTiff(spec);
}
Bytes webp(bool alpha) {
  return test::makeWebp(kWidth, kHeight, {channels(4, alpha)}, alpha);
}

INSTANTIATE_TEST_SUITE_P(
    EveryFormat, Readers,
    testing::Values(
        Conformance{"Bmp24", test::makeBmp({.bitsPerPixel = 24, .rows = greyRows(0x010101)}), 24},
        Conformance{
            "Bmp8",
            test::makeBmp({.bitsPerPixel = 8, .rows = greyRows(1), .palette = greyPalette()}), 8},
        Conformance{
            "BmpTopDown32",
            test::makeBmp({.bitsPerPixel = 32, .rows = greyRows(0x010101), .topDown = true}), 32},
        Conformance{"BmpRle8", test::makeRle(greyRows(1), 8, greyPalette()), 8},
        Conformance{
            "BmpBitFields16",
            test::makeBmp({.bitsPerPixel = 16,
                           .rows = test::makeRows(kWidth, kHeight,
                                                  [](int, int y) {
                                                    const std::uint32_t v =
                                                        levelOf(static_cast<std::uint32_t>(y)) >> 3;
                                                    return v << 11 | v << 6 | v;
                                                  }),
                           .compression = 3,
                           .masks = {0xF800, 0x07E0, 0x001F}}),
            16},
        Conformance{"PngGrey", png(0), 8}, Conformance{"PngColour", png(2), 24},
        Conformance{"PngPalette", png(3), 8}, Conformance{"PngAlpha", png(6), 32},
        Conformance{"PngInterlaced", png(2, true), 24},
        Conformance{"JpegGrey", test::makeJpeg(kWidth, kHeight, 1, channels(1)), 8},
        Conformance{"JpegColour", test::makeJpeg(kWidth, kHeight, 3, channels(3)), 24},
        Conformance{"JpegProgressive", test::makeJpeg(kWidth, kHeight, 3, channels(3), {}, true),
                    24},
        Conformance{"Gif", gif(), 8}, Conformance{"Webp", webp(false), 24},
        Conformance{"TiffStrips", tiff(false), 24}, Conformance{"TiffTiles", tiff(true), 24},
        Conformance{"WebpAlpha", webp(true), 32}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quorvel
