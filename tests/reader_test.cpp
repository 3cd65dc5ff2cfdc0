#include <gtest/gtest.h>

#include <functional>
#include <limits>

#include "bmp/bmp_picture.h"
#include "bmp/row_walk.h"
#include "bmp_builder.h"

namespace quorvel {
namespace {

using test::PrintTo;

using test::BmpSpec;
using test::makeBmp;
using test::Rows;

// Reads every run the way any sink must: through the run's own indexed read.
struct RecordingSink {
  Rows rows;
  void beginRow() { rows.emplace_back(); }
  template <unsigned Bits>
  void putRun(PixelRun<Bits> run) {
    for (std::size_t i = 0; i < run.count; ++i) rows.back().push_back(run[i]);
  }
};

struct Decoded {
  Failure failure;
  BmpPicture picture;
  Rows rows;
};

Decoded decode(ByteSource& source) {
  Decoded out;
  ByteReader input(source);
  std::uint32_t offset = 0;
  out.failure = readHeader(input, out.picture, offset);
  if (out.failure) return out;
  RecordingSink sink;
  out.failure = walkRows(input, out.picture, offset, sink);
  out.rows = std::move(sink.rows);
  return out;
}

Decoded decode(const std::vector<std::uint8_t>& bytes) {
  MemorySource source(bytes);
  return decode(source);
}

// A pattern that gives neighbouring pixels different values at every depth.
Rows pattern(int width, int height, int bits) {
  const std::uint64_t mask = bits >= 32 ? 0xFFFFFFFFu : (1ull << bits) - 1;
  Rows rows(static_cast<std::size_t>(height));
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const std::uint64_t value = (x * 2654435761u) ^ (y * 40503u) ^ (x + 3 * y);
      rows[static_cast<std::size_t>(y)].push_back(static_cast<std::uint32_t>(value & mask));
    }
  }
  return rows;
}

std::vector<std::uint32_t> greys(std::size_t count) {
  std::vector<std::uint32_t> table;
  for (std::size_t i = 0; i < count; ++i)
    table.push_back(0x00010101u * static_cast<std::uint32_t>(i));
  return table;
}

struct WalkCase {
  const char* name;
  BmpSpec spec;
  std::uint64_t stride;
};

class RowWalk : public testing::TestWithParam<WalkCase> {};

TEST_P(RowWalk, YieldsEveryPixelTopRowFirst) {
  const WalkCase& c = GetParam();
  const Decoded got = decode(makeBmp(c.spec));
  ASSERT_FALSE(got.failure) << static_cast<int>(got.failure.kind);
  EXPECT_EQ(rowLayout(got.picture).stride, c.stride);
  EXPECT_EQ(got.rows, c.spec.rows);
  if (c.spec.bitsPerPixel <= 8) {
    const std::size_t supplied = std::min<std::size_t>(c.spec.palette.size(), 256);
    for (std::size_t i = 0; i < supplied; ++i) {
      const std::uint32_t stored = c.spec.palette[i];
      EXPECT_EQ(got.picture.palette[i], c.spec.infoSize == 12 ? stored & 0xFFFFFF : stored) << i;
    }
  }
}

const Rows kWhitePair = {{0xFFFFFF, 0xFFFFFF}};

INSTANTIATE_TEST_SUITE_P(
    Depths, RowWalk,
    testing::Values(
        WalkCase{"OneBit10Wide",
                 {.bitsPerPixel = 1, .rows = pattern(10, 3, 1), .palette = {0, 0xFFFFFF}},
                 4},
        WalkCase{"OneBit32Wide", {.bitsPerPixel = 1, .rows = pattern(32, 2, 1)}, 4},
        WalkCase{"OneBit33Wide", {.bitsPerPixel = 1, .rows = pattern(33, 2, 1)}, 8},
        WalkCase{
            "TwoBit7Wide", {.bitsPerPixel = 2, .rows = pattern(7, 2, 2), .palette = greys(4)}, 4},
        WalkCase{
            "FourBit5Wide", {.bitsPerPixel = 4, .rows = pattern(5, 3, 4), .palette = greys(16)}, 4},
        WalkCase{"EightBitFullTable",
                 {.bitsPerPixel = 8, .rows = pattern(6, 2, 8), .palette = greys(256)},
                 8},
        WalkCase{"TwentyFourBit3Wide", {.bitsPerPixel = 24, .rows = pattern(3, 2, 24)}, 12},
        WalkCase{"ThirtyTwoBitFourthByteKept",
                 {.bitsPerPixel = 32, .rows = {{0xFFFFFFFF, 0x80123456}, {0x01000000, 0}}},
                 8},
        WalkCase{"TopDown", {.bitsPerPixel = 24, .rows = pattern(3, 3, 24), .topDown = true}, 12},
        WalkCase{"ColourCountOn24BitIgnored",
                 {.bitsPerPixel = 24, .rows = kWhitePair, .colourCount = 16, .palette = greys(16)},
                 8},
        WalkCase{"ColourCountBeyondDepthReadsFullTable",
                 {.bitsPerPixel = 8,
                  .rows = pattern(4, 2, 8),
                  .colourCount = 305402420,
                  .palette = greys(256)},
                 4},
        WalkCase{
            "InfoHeader108",
            {.bitsPerPixel = 4, .rows = pattern(5, 2, 4), .infoSize = 108, .palette = greys(16)},
            4},
        WalkCase{
            "InfoHeader124",
            {.bitsPerPixel = 8, .rows = pattern(3, 2, 8), .infoSize = 124, .palette = greys(256)},
            4},
        WalkCase{
            "Os2CoreHeader",
            {.bitsPerPixel = 4, .rows = pattern(5, 2, 4), .infoSize = 12, .palette = greys(16)},
            4},
        WalkCase{"Os2CoreHeader24Bit",
                 {.bitsPerPixel = 24, .rows = pattern(2, 2, 24), .infoSize = 12},
                 8},
        WalkCase{"WidthZeroWithoutRows", {.bitsPerPixel = 24, .rows = {}}, 0},
        WalkCase{"HeightZeroWalksNothing", {.bitsPerPixel = 8, .rows = {}}, 0},
        // Larger than the reader's buffer, so rows straddle refills in both walk directions.
        WalkCase{"BottomUpBeyondBuffer", {.bitsPerPixel = 24, .rows = pattern(301, 97, 24)}, 904},
        WalkCase{"TopDownBeyondBuffer",
                 {.bitsPerPixel = 32, .rows = pattern(173, 131, 32), .topDown = true},
                 692}),
    [](const auto& info) { return std::string(info.param.name); });

struct RefusalCase {
  const char* name;
  BmpSpec spec;
  std::function<void(std::vector<std::uint8_t>&)> damage;
  Failure expected;
};

class Refusal : public testing::TestWithParam<RefusalCase> {};

TEST_P(Refusal, NamesTheReasonBeforeAnyRow) {
  const RefusalCase& c = GetParam();
  std::vector<std::uint8_t> bytes = makeBmp(c.spec);
  if (c.damage) c.damage(bytes);
  MemorySource source(bytes);
  ByteReader input(source);
  BmpPicture picture;
  std::uint32_t offset = 0;
  const Failure got = readHeader(input, picture, offset);
  EXPECT_EQ(got.kind, c.expected.kind);
  EXPECT_EQ(got.first, c.expected.first);
  EXPECT_EQ(got.second, c.expected.second);
}

auto patch16(std::size_t at, std::uint16_t value) {
  return [=](std::vector<std::uint8_t>& b) { test::put16(b, at, value); };
}
auto patch32(std::size_t at, std::uint32_t value) {
  return [=](std::vector<std::uint8_t>& b) { test::put32(b, at, value); };
}
auto cutTo(std::size_t size) {
  return [=](std::vector<std::uint8_t>& b) { b.resize(size); };
}
auto cutBy(std::size_t bytes) {
  return [=](std::vector<std::uint8_t>& b) { b.resize(b.size() - bytes); };
}

const BmpSpec k24x2 = {.bitsPerPixel = 24, .rows = pattern(3, 2, 24)};
const BmpSpec k8Bit = {.bitsPerPixel = 8, .rows = pattern(3, 2, 8), .palette = greys(256)};
constexpr auto kMinInt = std::numeric_limits<std::int32_t>::min();

INSTANTIATE_TEST_SUITE_P(
    Headers, Refusal,
    testing::Values(
        RefusalCase{"RunLengthCompression",
                    {.bitsPerPixel = 8, .rows = pattern(2, 2, 8), .compression = 1},
                    {},
                    fail(FailureKind::Compressed, 1)},
        RefusalCase{"BitFields32",
                    {.bitsPerPixel = 32, .rows = pattern(2, 1, 32), .compression = 3},
                    {},
                    fail(FailureKind::Compressed, 3)},
        RefusalCase{"BitFields16ComesFirst",
                    {.bitsPerPixel = 16, .rows = pattern(2, 1, 16), .compression = 3},
                    {},
                    fail(FailureKind::Compressed, 3)},
        RefusalCase{"SixteenBit",
                    {.bitsPerPixel = 16, .rows = pattern(2, 1, 16)},
                    {},
                    fail(FailureKind::SixteenBit)},
        RefusalCase{"TwelveBit", k24x2, patch16(test::kBiBitCount, 12),
                    fail(FailureKind::UnsupportedDepth, 12)},
        RefusalCase{"FortyEightBit", k24x2, patch16(test::kBiBitCount, 48),
                    fail(FailureKind::UnsupportedDepth, 48)},
        RefusalCase{"ZeroBit", k24x2, patch16(test::kBiBitCount, 0),
                    fail(FailureKind::UnsupportedDepth, 0)},
        RefusalCase{"ThreeBit", k8Bit, patch16(test::kBiBitCount, 3),
                    fail(FailureKind::UnsupportedDepth, 3)},
        RefusalCase{"NegativeDepth", k8Bit, patch16(test::kBiBitCount, 0xFFFF),
                    fail(FailureKind::UnsupportedDepth, -1)},
        RefusalCase{"HeaderSize16", k24x2, patch32(test::kBiSize, 16),
                    fail(FailureKind::UnsupportedHeaderSize, 16)},
        RefusalCase{"HeaderSize0", k24x2, patch32(test::kBiSize, 0),
                    fail(FailureKind::UnsupportedHeaderSize, 0)},
        RefusalCase{"NegativeWidth", k24x2, patch32(test::kBiWidth, static_cast<std::uint32_t>(-3)),
                    fail(FailureKind::InvalidSize, -3, 2)},
        RefusalCase{"ZeroWidthWithRows",
                    {.bitsPerPixel = 24, .rows = Rows(3)},
                    {},
                    fail(FailureKind::InvalidSize, 0, 3)},
        RefusalCase{"ZeroWidthTopDown",
                    {.bitsPerPixel = 8, .rows = Rows(2), .topDown = true},
                    {},
                    fail(FailureKind::InvalidSize, 0, -2)},
        RefusalCase{"PixelsAtTheStart", k24x2, patch32(test::kBfOffBits, 0),
                    fail(FailureKind::PixelsInsideHeaders, 0)},
        RefusalCase{"PixelsInsideTheInfoHeader", k24x2, patch32(test::kBfOffBits, 53),
                    fail(FailureKind::PixelsInsideHeaders, 53)},
        RefusalCase{"PixelsInsideAV5Header",
                    {.bitsPerPixel = 24, .rows = pattern(2, 2, 24), .infoSize = 124},
                    patch32(test::kBfOffBits, 54),
                    fail(FailureKind::PixelsInsideHeaders, 54)},
        RefusalCase{"HeightWithNoMagnitude", k24x2, patch32(test::kBiHeight, 0x80000000u),
                    fail(FailureKind::InvalidSize, 3, kMinInt)},
        RefusalCase{"EmptyFile", k24x2, cutTo(0), fail(FailureKind::Truncated)},
        RefusalCase{"CutInFileHeader", k24x2, cutTo(9), fail(FailureKind::Truncated)},
        RefusalCase{"CutInInfoHeader", k24x2, cutTo(40), fail(FailureKind::Truncated)},
        RefusalCase{"CutInOs2Header",
                    {.bitsPerPixel = 24, .rows = pattern(2, 2, 24), .infoSize = 12},
                    cutTo(24),
                    fail(FailureKind::Truncated)},
        RefusalCase{"CutInColourTable", k8Bit, cutTo(54 + 4 * 200), fail(FailureKind::Truncated)},
        RefusalCase{"CutInColourTableOfV5Header",
                    {.bitsPerPixel = 1, .rows = pattern(3, 1, 1), .infoSize = 124},
                    cutTo(14 + 124 + 6),
                    fail(FailureKind::Truncated)},
        RefusalCase{"CutInLastRowPixels", k24x2, cutBy(4), fail(FailureKind::Truncated)},
        RefusalCase{"RowsPastTheEnd", k24x2, patch32(test::kBfOffBits, 0xFFFFFFF0u),
                    fail(FailureKind::Truncated)},
        RefusalCase{"HugePictureInTinyFile", k24x2, patch32(test::kBiHeight, 0x7FFFFFFF),
                    fail(FailureKind::Truncated)},
        // 32 × 2^27 bits is exactly 2^32: a 32-bit row size would wrap to nothing.
        RefusalCase{"RowBitsPast32Bits",
                    {.bitsPerPixel = 32, .rows = pattern(1, 1, 32)},
                    patch32(test::kBiWidth, 0x08000000u),
                    fail(FailureKind::Truncated)},
        RefusalCase{"LargestPictureInTinyFile",
                    {.bitsPerPixel = 32, .rows = pattern(1, 1, 32)},
                    [](std::vector<std::uint8_t>& b) {
                      test::put32(b, test::kBiWidth, 0x7FFFFFFF);
                      test::put32(b, test::kBiHeight, 0x7FFFFFFF);
                    },
                    fail(FailureKind::Truncated)}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RowWalk, LastRowMayLackItsPadding) {
  std::vector<std::uint8_t> bytes = makeBmp(k24x2);
  bytes.resize(bytes.size() - 3);  // 9 pixel bytes of the top row remain, its 3 padding do not
  const Decoded got = decode(bytes);
  ASSERT_FALSE(got.failure);
  EXPECT_EQ(got.rows, k24x2.rows);
}

TEST(RowWalk, IndexBeyondTheSuppliedTableIsBlack) {
  const Decoded got = decode(makeBmp({.bitsPerPixel = 8,
                                      .rows = {{0, 1, 200}},
                                      .colourCount = 2,
                                      .palette = {0x112233, 0x445566}}));
  ASSERT_FALSE(got.failure);
  EXPECT_EQ(got.picture.palette[1], 0x445566u);
  EXPECT_EQ(got.picture.palette[2], 0u);
  EXPECT_EQ(got.picture.palette[200], 0u);
}

// A source whose size promises more than it delivers, like a file cut while it is read.
class ShrinkingSource final : public ByteSource {
 public:
  ShrinkingSource(std::vector<std::uint8_t> bytes, std::size_t delivered, bool failHard)
      : bytes_(std::move(bytes)), delivered_(delivered), failHard_(failHard) {}
  std::uint64_t size() const override { return bytes_.size(); }
  std::int64_t readAt(std::uint64_t offset, std::uint8_t* into, std::size_t count) override {
    if (offset + count > delivered_ && failHard_) return -1;
    MemorySource visible(std::span<const std::uint8_t>(bytes_).first(delivered_));
    return visible.readAt(offset, into, count);
  }

 private:
  std::vector<std::uint8_t> bytes_;
  std::size_t delivered_;
  bool failHard_;
};

TEST(RowWalk, ReportsRowsThatVanishDuringTheWalk) {
  const BmpSpec spec = {.bitsPerPixel = 24, .rows = pattern(2, 2, 24)};
  const std::vector<std::uint8_t> bytes = makeBmp(spec);
  // Only the bottom row (stored first) arrives; the top row is walked first and comes up short.
  ShrinkingSource shortFile(bytes, 54 + 8, false);
  EXPECT_EQ(decode(shortFile).failure.kind, FailureKind::Truncated);
  ShrinkingSource badDisk(bytes, 54 + 8, true);
  EXPECT_EQ(decode(badDisk).failure.kind, FailureKind::CannotOpen);
}

}  // namespace
}  // namespace quorvel
