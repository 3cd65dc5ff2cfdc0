// Animations composed frame by frame on their canvas, against a plain composition spelled out
// here: a canvas of colours with alpha, each frame's place cleared or put back as the frame before
// it asks, the frame laid on it, and the canvas then shown over the page.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "bmp_builder.h"
#include "core/byte_source.h"
#include "formats/formats.h"
#include "page/conversion.h"
#include "picture_writers.h"
#include "pixels/frame_composer.h"
#include "pixels/picture_reader.h"
#include "pixels/shown_colour.h"
#include "styled_blocks.h"

namespace quorvel {
namespace {

using test::Bytes;

// A pixel of the plain canvas: its number, its colour and its alpha.
struct Plain {
  std::uint32_t number = 0;
  std::uint32_t colour = 0;
  std::uint32_t alpha = 0;
};

// One frame as the plain composition takes it: its place, its pixels, what becomes of its place,
// whether it is laid over the canvas by its alpha, and its delay as a browser shows it.
struct PlainFrame {
  std::uint32_t left, top, width, height;
  std::vector<Plain> pixels;
  Disposal disposal = Disposal::Keep;
  bool blends = true;
  std::uint32_t delayMs = 0;
};

// Every frame's canvas, shown over `background`: (number, colour) pairs, row by row.
std::vector<std::vector<std::uint32_t>> plainComposition(std::uint32_t width, std::uint32_t height,
                                                         const std::vector<PlainFrame>& frames,
                                                         std::uint32_t cleared,
                                                         std::uint32_t background) {
  std::vector<Plain> canvas(std::size_t{width} * height, Plain{cleared, 0, 0});
  std::vector<Plain> before;
  std::vector<std::vector<std::uint32_t>> shown;
  for (std::size_t f = 0; f < frames.size(); ++f) {
    const PlainFrame& frame = frames[f];
    if (f > 0) {
      const PlainFrame& last = frames[f - 1];
      for (std::uint32_t y = last.top; y < last.top + last.height && y < height; ++y) {
        for (std::uint32_t x = last.left; x < last.left + last.width && x < width; ++x) {
          if (last.disposal == Disposal::Background) canvas[y * width + x] = {cleared, 0, 0};
          if (last.disposal == Disposal::Previous) canvas[y * width + x] = before[y * width + x];
        }
      }
    }
    before = canvas;
    for (std::uint32_t y = 0; y < frame.height; ++y) {
      for (std::uint32_t x = 0; x < frame.width; ++x) {
        if (frame.top + y >= height || frame.left + x >= width) continue;
        const Plain& p = frame.pixels[y * frame.width + x];
        Plain& c = canvas[(frame.top + y) * width + frame.left + x];
        // In its place, clear pixels and all; laid over by alpha, only where it is opaque (the
        // frames here are opaque or clear where they blend).
        if (!frame.blends || p.alpha == 255) c = p;
      }
    }
    std::vector<std::uint32_t> pairs;
    for (const Plain& c : canvas) {
      pairs.push_back(c.number);
      pairs.push_back(composite(c.colour, c.alpha, background));
    }
    shown.push_back(std::move(pairs));
  }
  return shown;
}

struct Composed {
  std::vector<std::vector<std::uint32_t>> frames;
  std::vector<std::uint32_t> delays;
};

Composed composed(const Bytes& file, std::uint32_t background) {
  Settings settings;
  settings.style.backgroundColor = background;
  settings.reader.formats = Formats::Every;
  MemorySource source(file);
  bool empty = false;
  const std::unique_ptr<PictureReader> reader = readerFor(sniff(source, empty), source, settings);
  Composed seen;
  if (reader == nullptr || reader->readHeader()) {
    ADD_FAILURE() << "no reader";
    return seen;
  }
  FrameComposer composer(*reader, background);
  EXPECT_FALSE(composer.begin());
  for (bool more = true; more;) {
    std::vector<std::uint32_t> pairs;
    for (std::uint64_t y = 0; y < composer.height(); ++y) {
      pairs.insert(pairs.end(), composer.row(y), composer.row(y) + 2 * composer.width());
    }
    seen.frames.push_back(std::move(pairs));
    seen.delays.push_back(composer.delayMs());
    EXPECT_FALSE(composer.next(more));
  }
  return seen;
}

// Every frame of `file` as the composer lays it, and its delay, against the plain composition.
void expectComposition(const Bytes& file, std::uint32_t width, std::uint32_t height,
                       const std::vector<PlainFrame>& plain, std::uint32_t cleared,
                       std::uint32_t background) {
  const Composed seen = composed(file, background);
  const auto expected = plainComposition(width, height, plain, cleared, background);
  ASSERT_EQ(seen.frames.size(), expected.size());
  for (std::size_t f = 0; f < expected.size(); ++f) {
    EXPECT_EQ(seen.frames[f], expected[f]) << "frame " << f + 1;
    EXPECT_EQ(seen.delays[f], plain[f].delayMs) << "frame " << f + 1;
  }
}

const std::vector<std::uint32_t> kPalette = {0x000000, 0xFF0000, 0x00FF00, 0x0000FF,
                                             0xFFFF00, 0x00FFFF, 0xFF00FF, 0xFFFFFF};

// A GIF's frame, and the same as the plain composition takes it.
struct GifFrameCase {
  test::GifFrame gif;
  Disposal disposal;
  std::uint32_t delayMs;
};

PlainFrame plainOf(const GifFrameCase& c) {
  PlainFrame frame{c.gif.left, c.gif.top,  c.gif.width, c.gif.height,
                   {},         c.disposal, true,        c.delayMs};
  for (const std::uint8_t index : c.gif.indices) {
    const bool clear = static_cast<int>(index) == c.gif.transparent;
    frame.pixels.push_back({index, kPalette[index], clear ? 0u : 255u});
  }
  return frame;
}

// The cases' frames as the GIF writer takes them, and as the plain composition does.
std::pair<std::vector<test::GifFrame>, std::vector<PlainFrame>> splitCases(
    const std::vector<GifFrameCase>& cases) {
  std::pair<std::vector<test::GifFrame>, std::vector<PlainFrame>> split;
  for (const GifFrameCase& c : cases) {
    split.first.push_back(c.gif);
    split.second.push_back(plainOf(c));
  }
  return split;
}

std::vector<std::uint8_t> indices(std::uint32_t count, unsigned seed) {
  std::vector<std::uint8_t> out;
  for (std::uint32_t i = 0; i < count; ++i)
    out.push_back(static_cast<std::uint8_t>((i * 5 + seed) % 8));
  return out;
}

// Each disposal kind after a frame, transparency, a frame past the canvas's edge, and delays as
// browsers time them (under 2 hundredths of a second: 10).
TEST(Animation, GifFramesAreComposedAsBrowsersDrawThem) {
  const std::vector<GifFrameCase> frames = {
      {{1, 1, 4, 3, indices(12, 1), -1, false, 0, 2}, Disposal::Background, 100},
      {{0, 0, 3, 2, indices(6, 2), 4, false, 5, 3}, Disposal::Previous, 50},
      {{4, 3, 4, 3, indices(12, 3), -1, true, 1, 1}, Disposal::Keep, 100},
      {{0, 0, 6, 5, indices(30, 4), 0, false, 7, 0}, Disposal::Keep, 70},
  };
  const auto [gifFrames, plain] = splitCases(frames);
  // The background index is 6's: the canvas it clears to keeps that number.
  const Bytes gif = test::makeGif(6, 5, kPalette, gifFrames, 6);
  expectComposition(gif, 6, 5, plain, 6, 0x336699);
}

// WebP: a frame laid over the canvas by its alpha, disposed to transparent black, then one that
// takes its place whole, clear pixels and all.
TEST(Animation, WebpFramesBlendAndDisposeAsTheFileSays) {
  const auto bgra = [](std::uint32_t count, unsigned seed, bool holes) {
    std::vector<std::uint8_t> out;
    for (std::uint32_t i = 0; i < count; ++i) {
      const std::uint32_t c = kPalette[(i * 3 + seed) % 8];
      const bool clear = holes && i % 3 == 0;
      // Blue, green, red, alpha; a word at a time, where GCC 12 takes a list's insert for an
      // overflow.
      const std::uint32_t word = (clear ? 0u : 0xFF000000u) | (c & 0xFFFFFF);
      for (unsigned shift = 0; shift < 32; shift += 8) {
        out.push_back(static_cast<std::uint8_t>(word >> shift));
      }
    }
    return out;
  };
  const std::vector<test::WebpFrame> frames = {
      {0, 0, 6, 4, bgra(24, 1, false), 40, false, false},
      {2, 0, 2, 2, bgra(4, 2, true), 60, true, true},
      {0, 2, 4, 2, bgra(8, 3, true), 80, false, false},
  };
  std::vector<PlainFrame> plain;
  for (const test::WebpFrame& w : frames) {
    PlainFrame frame{w.left,  w.top,
                     w.width, w.height,
                     {},      w.disposeToBackground ? Disposal::Background : Disposal::Keep,
                     w.blend, static_cast<std::uint32_t>(w.durationMs)};
    for (std::size_t i = 0; i < w.bgra.size(); i += 4) {
      // libwebp's encoder keeps no colour where a pixel is clear: it is transparent black.
      const std::uint32_t colour =
          w.bgra[i + 3] == 0 ? 0 : rgb(w.bgra[i + 2], w.bgra[i + 1], w.bgra[i]);
      frame.pixels.push_back({colour, colour, w.bgra[i + 3]});
    }
    plain.push_back(std::move(frame));
  }
  const Bytes webp = test::makeWebpFrames(6, 4, frames, true);
  expectComposition(webp, 6, 4, plain, 0, 0x808080);
}

// How many times an animation plays, as browsers play it: a GIF once without NETSCAPE2.0, and
// its loop count's plays after the first; a WebP its loop count; 0 for ever.
TEST(Animation, PlaysAsTheLoopCountSays) {
  const auto plays = [](const Bytes& file) {
    MemorySource source(file);
    bool empty = false;
    Settings settings;
    settings.reader.formats = Formats::Every;
    const std::unique_ptr<PictureReader> reader = readerFor(sniff(source, empty), source, settings);
    EXPECT_FALSE(reader->readHeader());
    return reader->plays();
  };
  const std::vector<test::GifFrame> gifFrames = {{0, 0, 3, 2, indices(6, 0)},
                                                 {0, 0, 3, 2, indices(6, 1)}};
  EXPECT_EQ(plays(test::makeGif(3, 2, kPalette, gifFrames)), 1u);
  EXPECT_EQ(plays(test::makeGif(3, 2, kPalette, gifFrames, 0, 0)), 0u);
  EXPECT_EQ(plays(test::makeGif(3, 2, kPalette, gifFrames, 0, 2)), 3u);
  std::vector<std::uint8_t> bgra(std::size_t{2} * 2 * 4, 0xFF);
  const std::vector<test::WebpFrame> webpFrames = {{0, 0, 2, 2, bgra}, {0, 0, 2, 2, bgra}};
  EXPECT_EQ(plays(test::makeWebpFrames(2, 2, webpFrames, false)), 0u);
  EXPECT_EQ(plays(test::makeWebpFrames(2, 2, webpFrames, false, 3)), 3u);
  EXPECT_EQ(plays(test::makeWebp(2, 2, {bgra}, false)), 1u);
}

// A still picture is one frame, the page's own.
TEST(Animation, AStillPictureIsOneFrame) {
  const Bytes gif = test::makeGif(3, 2, kPalette, {{0, 0, 3, 2, indices(6, 0)}});
  EXPECT_EQ(composed(gif, 0).frames.size(), 1u);
}

// The animated page read back as a browser plays it: each block's keyframes (from the style sheet
// the page links to after its blocks) say when it shows, and at each frame's middle exactly one
// block of each group of rows shows, whose digits and colours are that frame's.
class PlayedPage {
 public:
  explicit PlayedPage(const std::string& page) : blocks_(test::blocksOf(page)) {
    const std::string link = "<link rel=\"stylesheet\" href=\"data:text/css,";
    const std::size_t at = page.find(link);
    if (at == std::string::npos) return;
    const std::size_t end = page.find('"', at + link.size());
    for (std::size_t i = at + link.size(); i < end; ++i) {
      if (page[i] == '%') {
        css_ += static_cast<char>(std::stoi(page.substr(i + 1, 2), nullptr, 16));
        i += 2;
      } else {
        css_ += page[i];
      }
    }
    totalMs_ = std::stod(between(css_, "animation:", "ms"));
  }
  const std::string& css() const { return css_; }

  // The page's rows as they show `ms` into the animation: each row's digits and colours.
  struct Shown {
    std::vector<std::string> lines;
    std::vector<std::uint32_t> colours;
  };
  Shown at(double ms, std::uint64_t blockRows) const {
    std::map<std::uint64_t, const test::Block*> groups;
    std::size_t firstFrame = 0;
    for (std::size_t b = 0; b < blocks_.size(); ++b) {
      const test::Block& block = blocks_[b];
      const bool over = block.style.starts_with("<div class=\"f\"");
      if (!over) ++firstFrame;
      const std::uint64_t group =
          over ? std::stoull(between(block.style, "top:calc(var(--h)*", ")")) / blockRows : b;
      const std::string name =
          over ? between(block.style, "--k:", ";")
               : between(css_, ".q>:nth-child(" + std::to_string(b + 1) + "){animation-name:", "}");
      if (!shows(name, ms)) continue;
      EXPECT_EQ(groups.count(group), 0u) << "two blocks of group " << group << " at " << ms;
      groups[group] = &block;
    }
    Shown shown;
    EXPECT_EQ(groups.size(), firstFrame) << "at " << ms;
    for (const auto& [group, block] : groups) {
      shown.lines.insert(shown.lines.end(), block->lines.begin(), block->lines.end());
      const std::vector<std::uint32_t>& cells = block->pictures.back();
      shown.colours.insert(shown.colours.end(), cells.begin(), cells.end());
    }
    return shown;
  }

 private:
  static std::string between(const std::string& text, const std::string& open,
                             const std::string& close) {
    const std::size_t at = text.find(open);
    if (at == std::string::npos) return "";
    const std::size_t from = at + open.size();
    return text.substr(from, text.find(close, from) - from);
  }
  // Whether keyframes `name` (none: the block shows throughout) show at `ms`: each keyframe's
  // visibility holds until the next, the timing being a step.
  bool shows(const std::string& name, double ms) const {
    if (name.empty()) return true;
    const std::string frames = between(css_, "@keyframes " + name + "{", "}}") + "}";
    bool visible = false;
    for (std::size_t at = 0; at < frames.size();) {
      const std::size_t brace = frames.find('{', at);
      const double offset = std::stod(frames.substr(at, frames.find('%', at) - at));
      const std::size_t close = frames.find('}', brace);
      if (offset / 100 * totalMs_ <= ms) {
        visible = frames.substr(brace, close - brace).find("visible") != std::string::npos;
      }
      at = close + 1;
    }
    return visible;
  }

  std::vector<test::Block> blocks_;
  std::string css_;
  double totalMs_ = 0;
};

// Each frame of `gif` (`width` wide), fitted to `columns`, shows at its time as the still page
// of its composed colours (`expected`, as plainComposition() gives them) does.
void expectFittedFrames(const Bytes& gif, std::size_t width, const std::vector<PlainFrame>& plain,
                        const std::vector<std::vector<std::uint32_t>>& expected, Settings settings,
                        std::uint32_t columns) {
  settings.fit.columns = columns;
  std::string page;
  ASSERT_FALSE(convertBytes(gif, "a.gif", settings, page));
  const PlayedPage fitted(page);
  double start = 0;
  for (std::size_t f = 0; f < expected.size(); ++f) {
    test::Rows rows(expected[f].size() / 2 / width);
    for (std::size_t i = 0; i < expected[f].size() / 2; ++i) {
      rows[i / width].push_back(expected[f][2 * i + 1]);
    }
    std::string still;
    ASSERT_FALSE(convertBytes(test::makeBmp({24, rows}), "a.bmp", settings, still));
    std::vector<std::string> lines;
    std::vector<std::uint32_t> colours;
    for (const test::Block& block : test::blocksOf(still)) {
      lines.insert(lines.end(), block.lines.begin(), block.lines.end());
      colours.insert(colours.end(), block.pictures.back().begin(), block.pictures.back().end());
    }
    const PlayedPage::Shown shown = fitted.at(start + plain[f].delayMs / 2.0, 32);
    start += plain[f].delayMs;
    EXPECT_EQ(shown.lines, lines) << "frame " << f + 1;
    EXPECT_EQ(shown.colours, colours) << "frame " << f + 1;
  }
}

// A tall GIF of three groups of rows (32, 32 and 6), each later frame changing some of them: the
// page shows each composed frame at its time, a group a frame leaves alone keeping its block, and
// plays it as often as the file says. Fitted, each frame is the still page of its composition.
TEST(AnimatedPage, ShowsEachComposedFrameAtItsTime) {
  const std::vector<GifFrameCase> frames = {
      {{0, 0, 3, 70, indices(210, 1), -1, false, 10, 0}, Disposal::Keep, 100},
      {{0, 40, 3, 5, indices(15, 2), -1, false, 5, 2}, Disposal::Background, 50},
      {{1, 0, 2, 3, indices(6, 3), 3, false, 0, 3}, Disposal::Previous, 100},
      {{0, 66, 3, 4, indices(12, 4), -1, true, 7, 0}, Disposal::Keep, 70},
  };
  const auto [gifFrames, plain] = splitCases(frames);
  const Bytes gif = test::makeGif(3, 70, kPalette, gifFrames, 6, 2);
  const auto expected = plainComposition(3, 70, plain, 6, 0x000000);
  Settings settings;
  settings.style = defaultStyledPage(kBlackBackground, 0);
  settings.reader.formats = Formats::Every;
  std::string page;
  ASSERT_FALSE(convertBytes(gif, "a.gif", settings, page));
  const PlayedPage played(page);
  EXPECT_NE(played.css().find("ms step-end 3 forwards"), std::string::npos) << played.css();
  EXPECT_NE(page.find(" Frames: 4 Total time: 0.320 s "), std::string::npos);
  // Frame 2 leaves the first group alone: 3 + 2 + 3 + 3 blocks.
  EXPECT_EQ(test::blocksOf(page).size(), 11u);
  double start = 0;
  for (std::size_t f = 0; f < expected.size(); ++f) {
    const PlayedPage::Shown shown = played.at(start + plain[f].delayMs / 2.0, 32);
    start += plain[f].delayMs;
    ASSERT_EQ(shown.lines.size(), 70u) << "frame " << f + 1;
    for (std::size_t y = 0; y < 70; ++y) {
      for (std::size_t x = 0; x < 3; ++x) {
        const std::uint32_t number = expected[f][2 * (y * 3 + x)];
        const std::uint32_t colour = expected[f][2 * (y * 3 + x) + 1];
        EXPECT_EQ(shown.lines[y][x], static_cast<char>('0' + number % 10))
            << "frame " << f + 1 << " at " << x << "," << y;
        EXPECT_EQ(shown.colours[y * 3 + x], colour) << "frame " << f + 1 << " at " << x << "," << y;
      }
    }
  }

  // Fitted to 2 columns: each frame shows as the still page of its composed colours does.
  expectFittedFrames(gif, 3, plain, expected, settings, 2);

  // --first-frame is the page as it was: the first frame alone, still.
  settings.fit.columns = 0;
  settings.reader.everyFrame = false;
  page.clear();
  ASSERT_FALSE(convertBytes(gif, "a.gif", settings, page));
  EXPECT_EQ(page.find("<link"), std::string::npos);
  EXPECT_EQ(test::blocksOf(page).size(), 3u);
  EXPECT_EQ(page.find("Frames:"), std::string::npos);
}

// Fitted, a frame that changes a few rows on either side of a block's edge (the page's rows 32,
// 64 and 96 of 102, each a box of about three of the canvas's 305) shows as its still page does:
// the blocks it keeps are those its rows' boxes do not reach.
TEST(AnimatedPage, FittedFramesKeepOnlyTheBlocksTheyDoNotReach) {
  std::vector<GifFrameCase> frames = {
      {{0, 0, 3, 305, indices(915, 1), -1, false, 10, 0}, Disposal::Keep, 100}};
  for (const std::uint32_t top : {95u, 97u, 191u, 194u, 290u, 303u}) {
    frames.push_back({{0, top, 3, 2, indices(6, top), -1, false, 10, 0}, Disposal::Keep, 100});
  }
  frames.push_back({{0, 180, 3, 30, indices(90, 5), -1, false, 10, 2}, Disposal::Background, 100});
  frames.push_back({{1, 0, 2, 1, indices(2, 6), -1, false, 10, 0}, Disposal::Keep, 100});
  const auto [gifFrames, plain] = splitCases(frames);
  const Bytes gif = test::makeGif(3, 305, kPalette, gifFrames, 6);
  Settings settings;
  settings.style = defaultStyledPage(kBlackBackground, 0);
  settings.reader.formats = Formats::Every;
  expectFittedFrames(gif, 3, plain, plainComposition(3, 305, plain, 6, 0x000000), settings, 2);
}

}  // namespace
}  // namespace quorvel
