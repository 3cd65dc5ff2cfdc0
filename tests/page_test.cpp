#include <gtest/gtest.h>

#include <cstdio>

#include "bmp_builder.h"
#include "page/digit_page.h"
#include "page/output_name.h"

namespace quorvel {
namespace {

using test::PrintTo;

using test::BmpSpec;
using test::makeBmp;

constexpr RenderSettings kPlain{kBlackBackground, 0};
constexpr RenderSettings kWidened{kBlackBackground, kWideningOffset};

std::string convert(const BmpSpec& spec, const RenderSettings& settings,
                    std::string_view path = "p.bmp") {
  std::string page;
  const Failure f = convertBytes(makeBmp(spec), path, settings, page);
  EXPECT_FALSE(f) << static_cast<int>(f.kind);
  return page;
}

// The rows part of a page: what lies between the head's opening fonts and the closing blocks.
std::string body(const std::string& page) {
  const std::string open = "<font size = 1><font color=0>";
  const std::size_t start = page.find(open);
  const std::size_t end = page.find("</font>\r\n\r\n\r\n<br><br><font color = \"blue\">");
  if (start == std::string::npos || end == std::string::npos) return "<no frame>";
  return page.substr(start + open.size(), end - start - open.size());
}

TEST(Page, WholePageOfATypicalRun) {
  // 3 × 2, top row red, green, blue; bottom row white, black, 0x000105.
  const BmpSpec spec = {.bitsPerPixel = 24,
                        .rows = {{0xFF0000, 0x00FF00, 0x0000FF}, {0xFFFFFF, 0x000000, 0x000105}}};
  const std::string expected =
      "<html>\r\n<head><title>pics/pic.bmp</title></head>\r\n"
      "<body bgcolor=000000><font size = 1><font color=0>"
      "<br>\r\n</font><font color=ff0000>10</font><font color=00ff00>10</font><font color=0000ff>15"
      "<br>\r\n</font><font color=ffffff>15</font><font color=000000>10</font><font color=000105>11"
      "</font>\r\n\r\n\r\n<br><br><font color = \"blue\">Automaticly generated with Quorvel ver. "
      "0.77b "
      "</font><br>\r\n<font color=\"D7D7D7\"><br>Original file information:<br>\r\n"
      "File name: pics/pic.bmp Size: 78 bytes Width - 3, Height - 2 Bits per pixel: 24 "
      "</font></body>";
  EXPECT_EQ(convert(spec, kWidened, "pics/pic.bmp"), expected);
}

TEST(Page, WhiteBackgroundAndEscapedPath) {
  const std::string page =
      convert({.bitsPerPixel = 24, .rows = {{0}}}, {kWhiteBackground, 0}, "a&b<c>\"d'.bmp");
  EXPECT_EQ(page.find("<html>\r\n<head><title>a&amp;b&lt;c&gt;&quot;d&#39;.bmp</title></head>\r\n"
                      "<body bgcolor=ffffff>"),
            0u);
  EXPECT_NE(page.find("File name: a&amp;b&lt;c&gt;&quot;d&#39;.bmp Size: "), std::string::npos);
}

TEST(Page, FactsShowTheHeaderAsStored) {
  std::vector<std::uint8_t> bytes = makeBmp({.bitsPerPixel = 8,
                                             .rows = {{1}, {2}},
                                             .topDown = true,
                                             .colourCount = 3,
                                             .palette = {1, 2, 3}});
  test::put32(bytes, test::kBfSize, 0xFFFFFFFF);
  std::string page;
  ASSERT_FALSE(convertBytes(bytes, "t.bmp", kPlain, page));
  EXPECT_NE(page.find("Size: -1 bytes Width - 1, Height - -2 Bits per pixel: 8 </font></body>"),
            std::string::npos);
  EXPECT_EQ(page.substr(page.size() - 7), "</body>");
}

struct BodyCase {
  const char* name;
  BmpSpec spec;
  RenderSettings settings;
  std::string body;
};

class Body : public testing::TestWithParam<BodyCase> {};

TEST_P(Body, EncodesColourRuns) {
  EXPECT_EQ(body(convert(GetParam().spec, GetParam().settings)), GetParam().body);
}

const std::vector<std::uint32_t> kBlackWhite = {0x000000, 0xFFFFFF};

INSTANTIATE_TEST_SUITE_P(
    Runs, Body,
    testing::Values(
        BodyCase{"TwoWhitePixels",
                 {.rows = {{0xFFFFFF, 0xFFFFFF}}},
                 kPlain,
                 "<br>\r\n</font><font color=ffffff>55"},
        BodyCase{"TwoWhitePixelsWidened",
                 {.rows = {{0xFFFFFF, 0xFFFFFF}}},
                 kWidened,
                 "<br>\r\n</font><font color=ffffff>1515"},
        BodyCase{"OneBitTopRowOfOnes",
                 {.bitsPerPixel = 1, .rows = {{1, 1, 1}, {0, 1, 0}}, .palette = kBlackWhite},
                 kPlain,
                 "<br>\r\n</font><font color=ffffff>111<br>\r\n</font><font color=000000>0"
                 "</font><font color=ffffff>1</font><font color=000000>0"},
        BodyCase{"FirstPixelIndexZeroOpensItsRun",
                 {.bitsPerPixel = 1, .rows = {{0, 0, 1}}, .palette = {0xFF0000, 0x00FF00}},
                 kPlain,
                 "<br>\r\n</font><font color=ff0000>00</font><font color=00ff00>1"},
        BodyCase{"FirstPixelBlackOpensItsRun",
                 {.rows = {{0, 0}}},
                 kPlain,
                 "<br>\r\n</font><font color=000000>00"},
        BodyCase{"RunCarriesOverRowEnd",
                 {.rows = {{0x10, 0x20}, {0x20, 0x30}}},
                 kPlain,
                 "<br>\r\n</font><font color=000010>6</font><font color=000020>2"
                 "<br>\r\n2</font><font color=000030>8"},
        BodyCase{"FourthByteLeftOutOfTheTag",
                 {.bitsPerPixel = 32, .rows = {{0xFFFFFFFF, 0x00FFFFFF}}},
                 kPlain,
                 "<br>\r\n</font><font color=ffffff>5</font><font color=ffffff>5"},
        BodyCase{"FourthByteWidened",
                 {.bitsPerPixel = 32, .rows = {{0xFFFFFFFF}}},
                 kWidened,
                 "<br>\r\n</font><font color=ffffff>15"},
        BodyCase{"ReservedByteOfTableLeftOut",
                 {.bitsPerPixel = 8, .rows = {{7}}, .palette = {0, 0, 0, 0, 0, 0, 0, 0xAB102030}},
                 kPlain,
                 "<br>\r\n</font><font color=102030>7"},
        BodyCase{"RunsCompareIndicesNotColours",
                 {.bitsPerPixel = 1, .rows = {{0, 1, 1}}, .palette = {0x123456, 0x123456}},
                 kPlain,
                 "<br>\r\n</font><font color=123456>0</font><font color=123456>11"},
        BodyCase{"IndexWithoutEntryIsBlack",
                 {.bitsPerPixel = 8, .rows = {{1, 25}}, .colourCount = 2, .palette = {0, 0xABCDEF}},
                 kPlain,
                 "<br>\r\n</font><font color=abcdef>1</font><font color=000000>5"},
        BodyCase{"TopDownRowsInFileOrder",
                 {.rows = {{1}, {2}}, .topDown = true},
                 kPlain,
                 "<br>\r\n</font><font color=000001>1<br>\r\n</font><font color=000002>2"},
        BodyCase{"WidthZeroOnlyLineBreaks", {.rows = test::Rows(2)}, kPlain, "<br>\r\n<br>\r\n"},
        BodyCase{"HeightZeroNoBody", {.bitsPerPixel = 8, .rows = {}}, kPlain, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// What the encoder must write for one row of pixel values, spelled out the slow way.
std::string expectedRow(const std::vector<std::uint32_t>& values,
                        const std::vector<std::uint32_t>& palette, std::int32_t offset) {
  std::string text = "<br>\r\n";
  for (std::size_t i = 0; i < values.size(); ++i) {
    const std::uint32_t v = values[i];
    if (i == 0 || v != values[i - 1]) {
      char tag[40];
      std::snprintf(tag, sizeof tag, "</font><font color=%06x>",
                    (palette.empty() ? v : palette[v]) & 0xFFFFFF);
      text += tag;
    }
    text += std::to_string(static_cast<std::int64_t>(v % 10) + offset);
  }
  return text;
}

// Offsets other than 0 and 10 make numbers of other or mixed lengths; the encoder must still
// write each pixel's own number.
TEST(Page, AnyDigitOffsetGivesEachPixelItsNumber) {
  const std::vector<std::uint32_t> indices = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 9, 9};
  const std::vector<std::uint32_t> palette = {0x010203, 0xA0B0C0, 3, 4, 5, 6, 7, 8, 9, 10};
  const std::vector<std::uint32_t> colours = {0x123456, 0xFEDCBA, 0xFEDCBA, 7, 0, 0x999999};
  for (const std::int32_t offset : {5, -3, 1000000, 123456789}) {
    EXPECT_EQ(
        body(convert({.bitsPerPixel = 8, .rows = {indices}, .palette = palette}, {0, offset})),
        expectedRow(indices, palette, offset))
        << offset;
    EXPECT_EQ(body(convert({.bitsPerPixel = 24, .rows = {colours}}, {0, offset})),
              expectedRow(colours, {}, offset))
        << offset;
  }
}

struct NameCase {
  const char* path;
  const char* page;
};

void PrintTo(const NameCase& c, std::ostream* os) {
  *os << c.path;
}

class OutputName : public testing::TestWithParam<NameCase> {};

TEST_P(OutputName, CutsTheFileNameAtItsFirstDot) {
  EXPECT_EQ(outputNameFor(GetParam().path), GetParam().page);
}

INSTANTIATE_TEST_SUITE_P(
    Paths, OutputName,
    testing::Values(NameCase{"pic.bmp", "pic.html"}, NameCase{"pic", "pic.html"},
                    NameCase{"my.pic.bmp", "my.html"}, NameCase{".pic.bmp", ".pic.html"},
                    NameCase{"../pics/cat.bmp", "../pics/cat.html"},
                    NameCase{"sub.dir/pic.bmp", "sub.dir/pic.html"},
                    NameCase{"/abs/x.y.z", "/abs/x.html"}, NameCase{"./.hidden", "./.hidden.html"},
                    NameCase{"x.html", "x.html"}, NameCase{"a", "a.html"}));

}  // namespace
}  // namespace quorvel
