// The conversion: a picture in, its digit page out. The plan is made once the header is read, and
// decides the page: its size, fitted or the picture's own, and the writer that makes it.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/byte_source.h"
#include "core/failure.h"
#include "core/settings.h"
#include "page/page_output.h"
#include "page/styled_page.h"
#include "pixels/colour_profile.h"
#include "pixels/fitted_size.h"
#include "pixels/image_info.h"

namespace quorvel {

// How many numbers make a page so slow to show that the user should hear of --width: where the
// slowest of headless Chromium, Firefox and WebKit took about 5 s to first paint a photo's page
// (classic: 400,000 numbers 5.1 s in Chromium, 1.6 million 85 s; styled with --no-fill: 30
// million 5.3 s in WebKit, 24 million 4.0 s; filled, the default, two pictures a block: 15 million
// 4.2 s, 24 million 7.6 s in WebKit).
inline constexpr std::uint64_t kManyClassicNumbers = 400'000;
inline constexpr std::uint64_t kManyStyledNumbers = 30'000'000;
inline constexpr std::uint64_t kManyFilledNumbers = 15'000'000;
// How many numbers an animated page writes in all, its first frame's and each later frame's
// blocks': past them the frames stop, with a note. Its bytes are parsed before the page is
// complete: in headless Chromium, Firefox and WebKit a page of 4 million (40 MB) was complete and
// painted in 0.35 to 0.75 s, and took 170 to 220 MiB more than its first frame's page.
inline constexpr std::uint64_t kManyAnimatedNumbers = 4'000'000;
// The most text an animation in the terminal holds of its frames, to play them again.
inline constexpr std::uint64_t kMostTerminalText = std::uint64_t{64} * 1024 * 1024;
// A styled page wider than this many windows of kWindowPixels (CSS pixels, with the page's
// margins) gets a note that names --width and --fit-window. Such a window shows 105 cells of 12 px:
// past two windows it shows less than half the picture's width at first, and scrolling both ways
// is how the rest is seen (a 12 MP photo's page is 28 windows wide, the coffee photo's 6).
inline constexpr std::uint64_t kWindowPixels = 1280;
inline constexpr std::uint64_t kManyWindows = 2;
// A --fit-window page whose digits are too small to draw in a window this wide (CSS pixels, a
// full-HD screen's) shows its picture there without them: the user hears of it.
inline constexpr std::uint64_t kCommonWindowWidth = 1920;

struct ConversionPlan {
  std::optional<FittedSize> fitted;  // nothing when the page is the picture's own
  std::uint64_t numbers = 0;         // how many the page holds
  bool slowToShow = false;           // more than its markup's browsers show soon
  StyledLayout layout;               // of a styled page: its geometry
  // Of a --fit-window page: the narrowest window, in CSS pixels, that draws its digits, where that
  // is wider than kCommonWindowWidth; 0 otherwise.
  std::uint64_t digitsDrawnFrom = 0;
  // Of a styled page laid out at its own size: how many windows of kWindowPixels wide it is, and
  // its cells' width in pixels, where it is wider than kManyWindows of them; 0 otherwise.
  std::uint64_t windowsWide = 0;
  std::uint64_t cellPixels = 0;
};

// The plan for a picture described by `image`: fitted to the settings' fit when that makes it
// smaller (a picture without rows, or one that already fits, is its own page).
ConversionPlan planConversion(const ImageInfo& image, const Settings& settings);

// What a conversion learned of its picture, as far as it got.
// What stopped an animation's frames before the file's last.
enum class FramesCut : std::uint8_t {
  No,
  Numbers,       // the page's kManyAnimatedNumbers
  TerminalText,  // the terminal's kMostTerminalText
};

struct ConversionOutcome {
  ConversionPlan plan;                       // once the header has been read
  OtherFrames framesNotDrawn;                // of an animation, once its page is written
  std::uint32_t framesPlayed = 0;            // of an animated page: the frames it plays
  FramesCut framesCut = FramesCut::No;       // what stopped them short
  std::uint32_t damagedFrame = 0;            // the damaged frame they stopped at, if any
  ColourNote colourNote = ColourNote::None;  // what became of its colour profile
  bool photo = false;  // read by a photo format's library (PNG, JPEG, GIF, WebP)
};

// The picture in `source` to its page in `output`, through `buffer` (at least
// ColourRunEncoder::kLargestText bytes): the header read and the page planned, then
// `beforeWriting` called with the plan, whose failure ends the conversion before the page is
// begun, then the page written. `path` is the picture's name as the page gives it.
Failure convertPicture(ByteSource& source, std::string_view path, const Settings& settings,
                       PageOutput& output, std::span<char> buffer, ConversionOutcome& outcome,
                       const std::function<Failure(const ConversionPlan&)>& beforeWriting);

// The conversion from any source to any output, for callers that have no files.
Failure convertSource(ByteSource& source, std::string_view path, const Settings& settings,
                      PageOutput& output);
// And of a picture held in memory into a string.
Failure convertBytes(std::span<const std::uint8_t> bytes, std::string_view path,
                     const Settings& settings, std::string& page);

}  // namespace quorvel
