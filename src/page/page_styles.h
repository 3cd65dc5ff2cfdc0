// The page's styles, a type each: how many numbers make its page slow to show, what the plan
// lays out for it, its head, the sink its body goes through, and its closing. The conversion picks
// one by the page's markup (withPageStyle) and never branches on the markup itself, so that a
// new style is one more type here.
#pragma once

#include <cmath>
#include <cstdint>
#include <string_view>

#include "core/settings.h"
#include "page/colour_run_encoder.h"
#include "page/conversion.h"
#include "page/page_frame.h"
#include "page/page_writer.h"
#include "page/styled_page.h"
#include "page/terminal_text.h"
#include "pixels/box_fitter.h"
#include "pixels/image_info.h"

namespace quorvel {

// A font tag a colour run, no style sheet.
struct ClassicPageStyle {
  using Encoder = ColourRunEncoder;
  static std::uint64_t manyNumbers(const Settings& /*settings*/) { return kManyClassicNumbers; }
  static void lay(ConversionPlan& /*plan*/, const ImageInfo& /*image*/,
                  const Settings& /*settings*/) {}
  static void head(PageWriter& page, std::string_view path, const ConversionPlan& /*plan*/,
                   const Settings& settings) {
    writePageHead(page, path, settings.style.backgroundColor);
  }
  static Encoder encoder(PageWriter& page, const ImageInfo& numbers, const ConversionPlan& /*plan*/,
                         const Settings& settings) {
    return {page, numbers, settings.style.digitOffset};
  }
  // Nothing follows the last row's runs.
  static void finish(Encoder& /*encoder*/) {}
  static void closing(PageWriter& page, std::string_view path, const PictureFacts& facts) {
    writeClosingBlocks(page, path, facts);
  }
};

// Monospace text painted by the picture, in blocks of lines with their pictures.
struct StyledPageStyle {
  using Encoder = StyledPageEncoder;
  static std::uint64_t manyNumbers(const Settings& settings) {
    return settings.styled.fill ? kManyFilledNumbers : kManyStyledNumbers;
  }
  // The page's geometry, and the notes of a page too wide for a window or whose digits most
  // windows cannot draw.
  static void lay(ConversionPlan& plan, const ImageInfo& image, const Settings& settings) {
    const bool fitWindow = settings.styled.fitWindow;
    const ImageInfo numbers = plan.fitted ? fittedImage(*plan.fitted) : image;
    plan.layout = styledLayout(image, numbers.width, numbers.rows, settings.style);
    const StyledLayout& layout = plan.layout;
    const double narrowest = narrowestDrawingWindow(layout);
    const double width = layout.lineWidth() + 2 * static_cast<double>(kStyledPageMargin);
    const auto window = static_cast<double>(kWindowPixels);
    if (fitWindow && narrowest > static_cast<double>(kCommonWindowWidth)) {
      plan.digitsDrawnFrom = static_cast<std::uint64_t>(std::ceil(narrowest));
    } else if (!fitWindow && width > static_cast<double>(kManyWindows) * window) {
      plan.windowsWide = static_cast<std::uint64_t>(std::llround(width / window));
      plan.cellPixels = static_cast<std::uint64_t>(std::llround(layout.cellWidth));
    }
  }
  static void head(PageWriter& page, std::string_view path, const ConversionPlan& plan,
                   const Settings& settings) {
    writeStyledHead(page, path, plan.layout, settings.style, settings.styled);
  }
  static Encoder encoder(PageWriter& page, const ImageInfo& numbers, const ConversionPlan& plan,
                         const Settings& settings) {
    return {page, numbers, plan.layout, settings.style, settings.styled};
  }
  // The last block, whose lines the rows may not have filled.
  static void finish(Encoder& encoder) { encoder.finish(); }
  static void closing(PageWriter& page, std::string_view path, const PictureFacts& facts) {
    writeStyledClosing(page, path, facts);
  }
};

// No page: text with ANSI colours for a terminal, a line a row, the picture's name before it
// where it is one of several.
struct TerminalPageStyle {
  using Encoder = TerminalEncoder;
  // A terminal shows every line as it comes.
  static std::uint64_t manyNumbers(const Settings& /*settings*/) { return UINT64_MAX; }
  static void lay(ConversionPlan& /*plan*/, const ImageInfo& /*image*/,
                  const Settings& /*settings*/) {}
  static void head(PageWriter& page, std::string_view path, const ConversionPlan& /*plan*/,
                   const Settings& settings) {
    if (settings.terminal.nameLine) writeTerminalName(page, path);
  }
  static Encoder encoder(PageWriter& page, const ImageInfo& numbers, const ConversionPlan& /*plan*/,
                         const Settings& settings) {
    return {page, numbers, settings.style, settings.terminal, settings.styled.fill};
  }
  static void finish(Encoder& encoder) { encoder.finish(); }
  static void closing(PageWriter& /*page*/, std::string_view /*path*/,
                      const PictureFacts& /*facts*/) {}
};

// visit(Style{}) for the style of `markup`.
template <class Visit>
decltype(auto) withPageStyle(Markup markup, Visit visit) {
  if (markup == Markup::Styled) return visit(StyledPageStyle{});
  if (markup == Markup::Terminal) return visit(TerminalPageStyle{});
  return visit(ClassicPageStyle{});
}

}  // namespace quorvel
