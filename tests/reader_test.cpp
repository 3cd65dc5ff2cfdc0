#include <gtest/gtest.h>

#include "bmp/bmp_picture.h"
#include "bmp/row_walk.h"
#include "bmp_builder.h"
#include "counting_source.h"
#include "recording_sink.h"

namespace quorvel {
namespace {

using test::PrintTo;

using test::BmpSpec;
using test::makeBmp;
using test::randomRows;
using test::Rows;

using test::RecordingSink;

// What one decoding left. `failure` is from the step that failed first; `rows` is empty when the
// header was refused, and keeps the rows already delivered when the walk failed.
struct Decoded {
  Failure failure;
  BmpPicture picture;
  Rows rows;
};

Decoded decode(ByteSource& source, Formats formats = Formats::Classic) {
  Decoded out;
  ByteReader input(source);
  std::uint32_t offset = 0;
  RleRowStarts starts;
  // Has to come before the walk, which depends on the picture, the offset and the row starts
  // filled in here.
  out.failure = readHeader(input, out.picture, offset, formats, &starts);
  // A Failure is true when something went wrong. Returning now keeps the walk from running on a
  // picture that was refused.
  if (out.failure) return out;
  RecordingSink sink;
  out.failure = walkRows(input, out.picture, offset, sink, &starts);
  out.rows = std::move(sink.rows);
  return out;
}

// Without a second argument this is the classic reader, which refuses compressed files; tests of
// RLE and bit fields ask for Formats::Every.
Decoded decode(const std::vector<std::uint8_t>& bytes, Formats formats = Formats::Classic) {
  MemorySource source(bytes);
  return decode(source, formats);
}

struct WalkCase {
  const char* name;
  BmpSpec spec;
  // Bytes of a stored row, rounded up to a multiple of 4: 33 pixels of 1 bit need 5 bytes and take
  // 8, and 301 pixels of 24 bits need 903 and take 904.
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
    // At most 256 entries are compared, however many the case supplies. Cases without a table skip
    // the loop.
    const std::size_t supplied = std::min<std::size_t>(c.spec.palette.size(), 256);
    for (std::size_t i = 0; i < supplied; ++i) {
      const std::uint32_t stored = c.spec.palette[i];
      // Tables after the 12-byte header have three-byte entries, so the top byte of the supplied
      // colour cannot come back.
      EXPECT_EQ(got.picture.palette[i], c.spec.infoSize == 12 ? stored & 0xFFFFFF : stored) << i;
    }
  }
}

const Rows kWhitePair = {{0xFFFFFF, 0xFFFFFF}};

// The cases vary one thing at a time: widths around a padding step, table sizes, header sizes, row
// direction. A colour count on a 24-bit picture must not shift its pixels, and 305402420 colours
// at 8 bits must be read as a table of 256. The fourth byte of 32-bit pixels is part of the
// expected value, as in 0x80123456.
INSTANTIATE_TEST_SUITE_P(
    Depths, RowWalk,
    testing::Values(
        WalkCase{"OneBit10Wide",
                 {.bitsPerPixel = 1, .rows = randomRows(10, 3, 1), .palette = {0, 0xFFFFFF}},
                 4},
        WalkCase{"OneBit32Wide", {.bitsPerPixel = 1, .rows = randomRows(32, 2, 1)}, 4},
        WalkCase{"OneBit33Wide", {.bitsPerPixel = 1, .rows = randomRows(33, 2, 1)}, 8},
        WalkCase{"TwoBit7Wide",
                 {.bitsPerPixel = 2, .rows = randomRows(7, 2, 2), .palette = test::colourTable(4)},
                 4},
        WalkCase{"FourBit5Wide",
                 {.bitsPerPixel = 4, .rows = randomRows(5, 3, 4), .palette = test::colourTable(16)},
                 4},
        WalkCase{
            "EightBitFullTable",
            {.bitsPerPixel = 8, .rows = randomRows(6, 2, 8), .palette = test::colourTable(256)},
            8},
        WalkCase{"TwentyFourBit3Wide", {.bitsPerPixel = 24, .rows = randomRows(3, 2, 24)}, 12},
        WalkCase{"ThirtyTwoBitFourthByteKept",
                 {.bitsPerPixel = 32, .rows = {{0xFFFFFFFF, 0x80123456}, {0x01000000, 0}}},
                 8},
        WalkCase{
            "TopDown", {.bitsPerPixel = 24, .rows = randomRows(3, 3, 24), .topDown = true}, 12},
        WalkCase{"ColourCountOn24BitIgnored",
                 {.bitsPerPixel = 24,
                  .rows = kWhitePair,
                  .colourCount = 16,
                  .palette = test::colourTable(16)},
                 8},
        WalkCase{"ColourCountBeyondDepthReadsFullTable",
                 {.bitsPerPixel = 8,
                  .rows = randomRows(4, 2, 8),
                  .colourCount = 305402420,
                  .palette = test::colourTable(256)},
                 4},
        WalkCase{"InfoHeader108",
                 {.bitsPerPixel = 4,
                  .rows = randomRows(5, 2, 4),
                  .infoSize = 108,
                  .palette = test::colourTable(16)},
                 4},
        WalkCase{"InfoHeader124",
                 {.bitsPerPixel = 8,
                  .rows = randomRows(3, 2, 8),
                  .infoSize = 124,
                  .palette = test::colourTable(256)},
                 4},
        WalkCase{"Os2CoreHeader",
                 {.bitsPerPixel = 4,
                  .rows = randomRows(5, 2, 4),
                  .infoSize = 12,
                  .palette = test::colourTable(16)},
                 4},
        WalkCase{"Os2CoreHeader24Bit",
                 {.bitsPerPixel = 24, .rows = randomRows(2, 2, 24), .infoSize = 12},
                 8},
        WalkCase{"WidthZeroWithoutRows", {.bitsPerPixel = 24, .rows = {}}, 0},
        WalkCase{"HeightZeroWalksNothing", {.bitsPerPixel = 8, .rows = {}}, 0},
        // Larger than the reader's buffer, so rows straddle refills in both walk directions.
        WalkCase{
            "BottomUpBeyondBuffer", {.bitsPerPixel = 24, .rows = randomRows(301, 97, 24)}, 904},
        WalkCase{"TopDownBeyondBuffer",
                 {.bitsPerPixel = 32, .rows = randomRows(173, 131, 32), .topDown = true},
                 692}),
    [](const auto& info) { return std::string(info.param.name); });

const BmpSpec k24x2 = {.bitsPerPixel = 24, .rows = randomRows(3, 2, 24)};

TEST(RowWalk, LastRowMayLackItsPadding) {
  const test::Bytes bytes = makeBmp(k24x2);
  // 9 pixel bytes of the top row remain, its 3 padding do not.
  const Decoded got = decode(test::cutTo(bytes, bytes.size() - 3));
  ASSERT_FALSE(got.failure);
  EXPECT_EQ(got.rows, k24x2.rows);
}

// The file supplies two colours, yet index 200 is a legal pixel value at 8 bits. Palette entries
// past the supplied ones must therefore be zero, and the picture must not be refused.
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
  // `delivered` is the number of leading bytes that can be read and may not exceed the size of
  // `bytes`. `failHard` chooses between a read error and a short count beyond that point.
  ShrinkingSource(std::vector<std::uint8_t> bytes, std::size_t delivered, bool failHard)
      : bytes_(std::move(bytes)), delivered_(delivered), failHard_(failHard) {}
  // Promises the full size, so a check of the header against the file's size finds nothing missing
  // and the shortage appears only in reading.
  std::uint64_t size() const override { return bytes_.size(); }
  std::int64_t readAt(std::uint64_t offset, std::uint8_t* into, std::size_t count) override {
    // A request that merely reaches past the limit fails as a whole, even when its first bytes
    // could be delivered.
    if (offset + count > delivered_ && failHard_) return -1;
    // MemorySource sees just the delivered part, so a request across its end gets the short answer
    // it would get at the end of a real file.
    MemorySource visible(std::span<const std::uint8_t>(bytes_).first(delivered_));
    return visible.readAt(offset, into, count);
  }

 private:
  std::vector<std::uint8_t> bytes_;
  std::size_t delivered_;
  bool failHard_;
};

TEST(RowWalk, ReportsRowsThatVanishDuringTheWalk) {
  // Two pixels are 6 bytes, padded to 8, so headers plus 8 bytes end exactly after the first
  // stored row.
  const BmpSpec spec = {.bitsPerPixel = 24, .rows = randomRows(2, 2, 24)};
  const test::Bytes bytes = makeBmp(spec);
  // Only the bottom row (stored first) arrives; the top row is walked first and comes up short.
  ShrinkingSource shortFile(bytes, test::kHeadersSize + 8, false);
  // The two outcomes are kept apart: missing bytes are a truncated file, while a failing read is a
  // file that cannot be read.
  EXPECT_EQ(decode(shortFile).failure.kind, FailureKind::Truncated);
  ShrinkingSource badDisk(bytes, test::kHeadersSize + 8, true);
  EXPECT_EQ(decode(badDisk).failure.kind, FailureKind::CannotOpen);
}

TEST(RowWalk, ReadsEachStoredRowOnceGoingBackwards) {
  // Rows of 40,004 bytes: a window holds a few of them and a part of one more, which a backward
  // walk would read again with the next window.
  const test::Bytes bytes = makeBmp({.bitsPerPixel = 24, .rows = randomRows(13334, 30, 24)});
  test::CountingSource source(bytes);
  ASSERT_FALSE(decode(source).failure);
  // The header's window is the one read twice.
  EXPECT_LE(source.read, bytes.size() + ByteReader::kBufferSize);
}

// RLE codes against their plain spelling: the rows they draw, top row first.
struct RleCase {
  const char* name;
  int bits;
  std::uint32_t width;
  // Signed as in the file: a negative height means rows stored from the top, which RLE does not
  // allow.
  std::int32_t height;
  // The bytes of the pixel data exactly as stored, with nothing added, so a case can end in the
  // middle of a code.
  test::Bytes codes;
  Rows rows;  // empty when the picture is refused
  FailureKind refusal = FailureKind::None;
};

class Rle : public testing::TestWithParam<RleCase> {};

TEST_P(Rle, DrawsWhatItsCodesSay) {
  const RleCase& c = GetParam();
  // The stored compression number follows from the depth: 1 for 8-bit codes and 2 for 4-bit codes.
  const test::Bytes file = makeBmp({.bitsPerPixel = c.bits,
                                    .compression = c.bits == 4 ? 2u : 1u,
                                    .encoded = c.codes,
                                    .encodedWidth = c.width,
                                    .encodedHeight = c.height});
  const Decoded got = decode(file, Formats::Every);
  EXPECT_EQ(got.failure.kind, c.refusal);
  // For a refused picture only the kind of failure counts; rows drawn before the refusal are not
  // compared.
  if (c.refusal == FailureKind::None) {
    EXPECT_EQ(got.rows, c.rows);
  }
  // The classic reader refuses them all as compressed.
  EXPECT_EQ(decode(file).failure.kind, FailureKind::Compressed);
}

// Codes draw from the bottom row up, while the expected rows are listed from the top. In
// DeltaRightAndUp, 1 5 puts a 5 at the left of the bottom row, 0 2 2 1 moves from column 1 to
// column 3 and up a row, and 1 8 puts an 8 there, giving {0, 0, 0, 8} over {5, 0, 0, 0}. Pixels
// that no code reaches are 0. In AbsoluteRunsPaddedToWords the 0 after 1 2 3 is padding and not a
// pixel.
INSTANTIATE_TEST_SUITE_P(
    Codes, Rle,
    testing::Values(
        RleCase{
            "EncodedRuns", 8, 4, 2, {2, 5, 2, 6, 0, 0, 4, 7, 0, 1}, {{7, 7, 7, 7}, {5, 5, 6, 6}}},
        RleCase{"AbsoluteRunsPaddedToWords",
                8,
                4,
                2,
                {0, 3, 1, 2, 3, 0, 1, 9, 0, 0, 0, 4, 1, 2, 3, 4, 0, 1},
                {{1, 2, 3, 4}, {1, 2, 3, 9}}},
        RleCase{"EndOfLineLeavesTheRestZero",
                8,
                4,
                2,
                {1, 5, 0, 0, 2, 6, 0, 1},
                {{6, 6, 0, 0}, {5, 0, 0, 0}}},
        RleCase{"DeltaRightAndUp",
                8,
                4,
                2,
                {1, 5, 0, 2, 2, 1, 1, 8, 0, 1},
                {{0, 0, 0, 8}, {5, 0, 0, 0}}},
        RleCase{"DeltaWithinARow",
                8,
                4,
                2,
                {1, 5, 0, 2, 2, 0, 1, 6, 0, 0, 0, 1},
                {{0, 0, 0, 0}, {5, 0, 0, 6}}},
        RleCase{"DeltaOverWholeRows",
                8,
                2,
                4,
                {1, 1, 0, 2, 0, 2, 1, 2, 0, 1},
                {{0, 0}, {0, 2}, {0, 0}, {1, 0}}},
        RleCase{"EarlyEndOfBitmap", 8, 4, 2, {4, 1, 0, 1}, {{0, 0, 0, 0}, {1, 1, 1, 1}}},
        RleCase{"RunsPastTheRowEndAreDropped",
                8,
                4,
                2,
                {6, 3, 0, 3, 1, 2, 3, 0, 0, 0, 1, 4, 0, 1},
                {{4, 0, 0, 0}, {3, 3, 3, 3}}},
        RleCase{"RowsPastTheLastAreDropped", 8, 4, 1, {1, 1, 0, 0, 1, 2, 0, 1}, {{1, 0, 0, 0}}},
        // Four encoded runs are passed over at once in the first reading, before a delta up
        // whose row then starts at their end.
        RleCase{"DeltaUpAfterFourRuns",
                8,
                8,
                2,
                {1, 1, 1, 2, 2, 3, 1, 4, 0, 2, 1, 1, 1, 9, 0, 1},
                {{0, 0, 0, 0, 0, 0, 9, 0}, {1, 2, 3, 3, 4, 0, 0, 0}}},
        // Runs of one pixel go four codes at a time, but none past the row's end.
        RleCase{"SinglePixelRunsPastTheRowEndAreDropped",
                8,
                6,
                2,
                {1, 1, 1, 2, 1, 3, 1, 4, 1, 5, 1, 6, 1, 7, 1, 8, 1, 9, 0, 0, 1, 4, 1, 3, 0, 1},
                {{4, 3, 0, 0, 0, 0}, {1, 2, 3, 4, 5, 6}}},
        RleCase{"FourBitRunsAlternateHalves", 4, 5, 1, {5, 0x12, 0, 1}, {{1, 2, 1, 2, 1}}},
        RleCase{"FourBitAbsoluteRunPadded",
                4,
                5,
                1,
                {0, 5, 0x12, 0x34, 0x50, 0, 0, 1},
                {{1, 2, 3, 4, 5}}},
        RleCase{"CutBeforeTheEndOfBitmap", 8, 4, 2, {4, 1, 0, 0}, {}, FailureKind::Truncated},
        RleCase{"CutInAnAbsoluteRun", 8, 4, 1, {0, 5, 1, 2}, {}, FailureKind::Truncated},
        RleCase{"CutInADelta", 8, 4, 2, {0, 2, 1}, {}, FailureKind::Truncated},
        RleCase{"TopDown", 8, 4, -2, {4, 1, 0, 1}, {}, FailureKind::TopDownRle},
        // 2 bytes of codes cannot honestly make a million pixels.
        RleCase{"MostlyUnset", 8, 1000, 1000, {0, 1}, {}, FailureKind::InvalidSize},
        RleCase{"NoRows", 8, 4, 0, {0, 1}, {}}),
    [](const testing::TestParamInfo<RleCase>& info) { return std::string(info.param.name); });

// Every row's start noted, and past kRowsWithStarts rows the walk's blocks of rows (128 rows a
// block for 16390).
TEST(Rle, ManyRowsComeBackAsEncoded) {
  for (const int bits : {8, 4}) {
    for (const int height : {50, 16390}) {
      // An odd width means that 4-bit rows do not fill a whole number of bytes. The two heights
      // lie on either side of the limit for noting every row's start.
      const Rows rows = randomRows(37, height, bits, 3);
      const Decoded got = decode(test::makeRle(rows, bits, {}), Formats::Every);
      ASSERT_FALSE(got.failure) << bits << " " << height;
      EXPECT_EQ(got.rows, rows) << bits << " " << height;
    }
  }
}

// The codes are read twice, once for the rows' starts and once for their pixels, though the rows
// come top first and are stored bottom first.
TEST(Rle, ReadsTheCodesTwice) {
  const test::Bytes bytes = test::makeRle(randomRows(700, 900, 8, 2), 8, {});
  // Keeps the bound below meaningful: a third reading would add more than four buffers, and only
  // one is allowed for. With a smaller file that reading could go unnoticed.
  ASSERT_GT(bytes.size(), 4 * ByteReader::kBufferSize);
  test::CountingSource source(bytes);
  ASSERT_FALSE(decode(source, Formats::Every).failure);
  EXPECT_LE(source.read, 2 * bytes.size() + ByteReader::kBufferSize);
}

// Runs of one index longer than a few pixels are handed on whole, shorter ones with the pixels
// around them, in a row longer than a run of the pixel protocol.
TEST(Rle, LongRunsGoWhole) {
  // 510 of index 7, 100 unset, 10 spelled out across the 1024th pixel, 200 of index 3 and the
  // rest unset.
  test::Bytes codes = {255, 7, 255, 7, 0, 2, 100, 0, 0, 10, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  // Index 8 is just behind the delta. The runs so far then cover 510 + 100 + 255 + 152 = 1017
  // pixels, so the ten spelled-out ones take columns 1017 to 1026 and lie across the 1024th.
  codes.insert(codes.begin() + 8, {255, 9, 152, 9});
  for (const std::uint8_t code : {200, 3, 0, 1}) codes.push_back(code);
  const test::Bytes file = makeBmp({.bitsPerPixel = 8,
                                    .compression = 1,
                                    .encoded = codes,
                                    .encodedWidth = 1500,
                                    .encodedHeight = 1});
  Rows expected(1);
  expected[0].insert(expected[0].end(), 510, 7);
  expected[0].insert(expected[0].end(), 100, 0);
  expected[0].insert(expected[0].end(), 407, 9);
  for (std::uint32_t v = 1; v <= 10; ++v) expected[0].push_back(v);
  expected[0].insert(expected[0].end(), 200, 3);
  // The codes cover 510 + 100 + 407 + 10 + 200 = 1227 pixels; the 273 left over are unset and read
  // as 0.
  expected[0].resize(1500, 0);
  MemorySource source(file);
  ByteReader input(source);
  BmpPicture picture;
  std::uint32_t offset = 0;
  ASSERT_FALSE(readHeader(input, picture, offset, Formats::Every));
  RecordingSink sink;
  // Called without row starts, which the walk must be able to do without.
  ASSERT_FALSE(walkRows(input, picture, offset, sink));
  EXPECT_EQ(sink.rows, expected);
  // 255, 255, 100 unset, 255, 152, 200 and the 273 unset at the end.
  EXPECT_EQ(sink.repeats, 7u);
}

struct MaskCase {
  const char* name;
  BmpSpec spec;
  // As 0xRRGGBB, in one list without row breaks, unlike the rows of the spec.
  std::vector<std::uint32_t> colours;  // of the pixels, top row first; empty when refused
  FailureKind refusal = FailureKind::None;
};

class Masks : public testing::TestWithParam<MaskCase> {};

TEST_P(Masks, GiveEachWordItsColour) {
  const MaskCase& c = GetParam();
  const test::Bytes file = makeBmp(c.spec);
  MemorySource source(file);
  ByteReader input(source);
  BmpPicture picture;
  std::uint32_t offset = 0;
  const Failure f = readHeader(input, picture, offset, Formats::Every);
  EXPECT_EQ(f.kind, c.refusal);
  // The refusal was compared just above; a refused header gives nothing to walk.
  if (f) return;
  RecordingSink sink;
  ASSERT_FALSE(walkRows(input, picture, offset, sink));
  EXPECT_EQ(sink.rows, c.spec.rows);  // the value is the stored word
  EXPECT_EQ(sink.colours, c.colours);
}

// What a channel of v out of max becomes: round(v * 255 / max).
constexpr std::uint32_t widen(std::uint32_t v, std::uint32_t max) {
  // Adding half of max before the division rounds to nearest: widen(16, 31) is (4080 + 15) / 31 =
  // 132, and widen(1, 31) is 270 / 31 = 8. `max` must not be 0, so a channel without a mask cannot
  // go through here.
  return (v * 255 + max / 2) / max;
}

// 0x0421 has a 1 in each five-bit field, and the top bit of 0x8000 belongs to none, so that word
// is black. In ThirtyTwoBitSwapped red is the lowest byte: 0xAA112233 becomes 0x332211 and the
// alpha is left out. Among the refusals, 0xF0F0 has a gap, 0xFF00 and 0x0FF0 share bits 8 to 11,
// 0x1F0000 lies above bit 15, and alpha 0x8001 shares bit 0 with blue. The 8-bit masks would fit
// together, so their refusal is due to the depth.
INSTANTIATE_TEST_SUITE_P(
    Fields, Masks,
    testing::Values(
        MaskCase{"SixteenBitWithoutMasksIs555",
                 {.bitsPerPixel = 16, .rows = {{0x7FFF, 0x0421, 0x8000}}},
                 {0xFFFFFF, widen(1, 31) * 0x010101, 0}},
        MaskCase{"SixteenBit565",
                 {.bitsPerPixel = 16,
                  .rows = {{0xFFFF, 0x8410}},
                  .compression = 3,
                  .masks = {0xF800, 0x07E0, 0x001F}},
                 {0xFFFFFF, widen(16, 31) << 16 | widen(32, 63) << 8 | widen(16, 31)}},
        MaskCase{"MasksInsideAV3Header",
                 {.bitsPerPixel = 16,
                  .rows = {{0xF800}},
                  .infoSize = 56,
                  .compression = 3,
                  .masks = {0xF800, 0x07E0, 0x001F}},
                 {0xFF0000}},
        MaskCase{"ThirtyTwoBit101010",
                 {.bitsPerPixel = 32,
                  .rows = {{0x3FFFFFFF, 0x20080200}},
                  .compression = 3,
                  .masks = {0x3FF00000, 0x000FFC00, 0x000003FF}},
                 {0xFFFFFF, widen(512, 1023) * 0x010101}},
        MaskCase{"ThirtyTwoBitSwapped",
                 {.bitsPerPixel = 32,
                  .rows = {{0xAA112233}},
                  .compression = 6,
                  .masks = {0x0000FF, 0x00FF00, 0xFF0000, 0xFF000000}},
                 {0x332211}},
        MaskCase{"AZeroMaskIsZero",
                 {.bitsPerPixel = 16,
                  .rows = {{0xFFFF}},
                  .compression = 3,
                  .masks = {0, 0x07E0, 0x001F}},
                 {0x00FFFF}},
        MaskCase{"NotOneRunOfBits",
                 {.bitsPerPixel = 16, .rows = {{1}}, .compression = 3, .masks = {0xF0F0, 0, 0}},
                 {},
                 FailureKind::BadMasks},
        MaskCase{
            "Overlapping",
            {.bitsPerPixel = 32, .rows = {{1}}, .compression = 3, .masks = {0xFF00, 0x0FF0, 0xF}},
            {},
            FailureKind::BadMasks},
        MaskCase{"OutsideTheSixteenBits",
                 {.bitsPerPixel = 16,
                  .rows = {{1}},
                  .compression = 3,
                  .masks = {0x1F0000, 0x07E0, 0x001F}},
                 {},
                 FailureKind::BadMasks},
        MaskCase{"AlphaOverlapping",
                 {.bitsPerPixel = 16,
                  .rows = {{1}},
                  .compression = 6,
                  .masks = {0x7C00, 0x03E0, 0x001F, 0x8001}},
                 {},
                 FailureKind::BadMasks},
        MaskCase{"BitFieldsOfEightBits",
                 {.bitsPerPixel = 8, .rows = {{1}}, .compression = 3, .masks = {0xE0, 0x1C, 3}},
                 {},
                 FailureKind::Compressed}),
    [](const testing::TestParamInfo<MaskCase>& info) { return std::string(info.param.name); });

// 32-bit bit fields that are X8R8G8B8 draw as a plain 32-bit picture: value and colour alike.
TEST(Masks, PlainMasksAreAPlainPicture) {
  const Rows rows = {{0xFF123456, 0x00ABCDEF}};
  const Decoded got = decode(makeBmp({.bitsPerPixel = 32,
                                      .rows = rows,
                                      .compression = 3,
                                      .masks = {0xFF0000, 0x00FF00, 0x0000FF}}),
                             Formats::Every);
  ASSERT_FALSE(got.failure);
  // The encoding must be turned back to Plain, so that later steps need not tell the two spellings
  // apart. The top byte, which no mask covers, still stays in the value: 0xFF123456 comes back
  // whole.
  EXPECT_EQ(got.picture.encoding, Encoding::Plain);
  EXPECT_EQ(got.rows, rows);
}

// The reader's own promises, which the header stages rely on when they read a list of fields and
// check once at the end.
TEST(ByteReader, ReadsLittleEndianFieldsInOrder) {
  // u8 takes 01, u16 takes 02 03 as 0x0302, drop passes 04, and u32 takes 05 to 08. One byte is
  // left over, so no read touches the end.
  const test::Bytes bytes = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09};
  MemorySource source(bytes);
  ByteReader input(source);
  EXPECT_EQ(input.u8(), 0x01);
  EXPECT_EQ(input.u16(), 0x0302);
  input.drop(1);
  EXPECT_EQ(input.u32(), 0x08070605u);
  EXPECT_TRUE(input.ok());
  EXPECT_FALSE(input.failure());
}

TEST(ByteReader, TheFirstShortReadStaysAndEveryLaterReadFails) {
  const test::Bytes bytes = {0x11, 0x22, 0x33, 0x44, 0x55};
  MemorySource source(bytes);
  ByteReader input(source);
  // Leaves 0x44 and 0x55. A four-byte read must then give 0 and not a value made of the two bytes
  // it could get.
  input.seek(3);
  EXPECT_EQ(input.u32(), 0u);  // only two bytes are left
  EXPECT_EQ(input.status(), ReadStatus::ShortRead);
  // Moving back does not clear the failure. This is what lets a caller read a whole list of fields
  // and test once at the end without missing an earlier short read.
  input.seek(0);
  EXPECT_EQ(input.u8(), 0u);  // in the file, but after the failure
  EXPECT_EQ(input.failure().kind, FailureKind::Truncated);
}

TEST(ByteReader, DropPastTheEndIsAShortRead) {
  const test::Bytes bytes(100, 0xAB);
  MemorySource source(bytes);
  ByteReader input(source);
  // Dropping exactly to the end is allowed. One byte more fails in drop itself, without waiting
  // for the next read.
  input.drop(100);
  EXPECT_TRUE(input.ok());
  input.drop(1);
  EXPECT_EQ(input.status(), ReadStatus::ShortRead);
}

// Libraries read a few bytes at a time: a file is read ahead, and a stream never past what was
// asked for, so that what follows a picture on standard input is left unread.
TEST(SourceCursor, SmallReadsAreReadAheadButNeverPastAStreamsAsking) {
  test::Bytes bytes(300000);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + 3);
  for (const bool stream : {false, true}) {
    test::CountingSource source(bytes, stream);
    SourceCursor cursor(source);
    test::Bytes got;
    std::uint8_t part[70000];
    const auto readTo = [&](std::size_t count, std::size_t until) {
      while (got.size() < until) {
        const std::size_t n = cursor.read(part, count);
        if (n == 0) break;
        got.insert(got.end(), part, part + n);
      }
    };
    // Small reads, one larger than the read-ahead, and small ones again, to the end.
    readTo(3, 100000);
    readTo(70000, 170000);
    readTo(6, SIZE_MAX);
    EXPECT_EQ(got, bytes) << stream;
    EXPECT_EQ(cursor.offset(), bytes.size()) << stream;
    if (stream) {
      EXPECT_LE(source.furthest, got.size() + 6);
    } else {
      EXPECT_LT(source.calls, 20u);
    }
  }
}

TEST(ByteReader, AReadErrorIsNotATruncation) {
  // Nothing can be delivered and failures are hard, so the very first read returns -1.
  ShrinkingSource failing(test::Bytes(10, 1), 0, true);
  ByteReader input(failing);
  EXPECT_EQ(input.u16(), 0u);
  EXPECT_EQ(input.status(), ReadStatus::ReadError);
  // The same value 0 comes back as for a short read, so only the status and the failure kind tell
  // the two apart.
  EXPECT_EQ(input.failure().kind, FailureKind::CannotOpen);
}

}  // namespace
}  // namespace quorvel
