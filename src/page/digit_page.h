// The conversion run: a BMP file in, its digit page out.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "bmp/bmp_picture.h"
#include "bmp/byte_reader.h"
#include "core/failure.h"
#include "core/render_settings.h"
#include "page/page_output.h"

namespace quorvel {

struct RunResult {
  Failure failure;
  std::string outputName;     // known once the input has been opened
  std::uint64_t numbers = 0;  // how many the page holds, once the header has been read
};

// How many numbers make a page so slow to show that the user should hear of --width.
inline constexpr std::uint64_t kManyNumbers = 2'000'000;

// As a picture's path or a page's name: the standard stream (input, or output) instead of a file.
inline constexpr std::string_view kStandardStream = "-";
// The names the page and the messages give the standard streams.
inline constexpr std::string_view kStandardInputName = "stdin";
inline constexpr std::string_view kStandardOutputName = "stdout";

// A page's name as messages show it.
inline std::string shownPageName(const std::string& pageName) {
  return pageName == kStandardStream ? std::string(kStandardOutputName) : pageName;
}

// The whole conversion run: opens the picture at `path`, reads its header into `picture`, and
// writes its page beside it (see outputNameFor). Every check comes before the page is created.
RunResult generateHtml(BmpPicture& picture, const std::string& path,
                       const RenderSettings& settings);

// The same run from the picture at `path` to the page `pageName`, either of them possibly
// kStandardStream, fitted to at most `columns` numbers a line when `columns` is not 0. A page
// written to a file is replaced whole or not at all, and made safe on the disk first when
// `syncPage` is set; standard output is written as it goes.
RunResult convertPicture(BmpPicture& picture, const std::string& path, const std::string& pageName,
                         const RenderSettings& settings, std::uint32_t columns = 0,
                         bool syncPage = false);

// Writes the whole page for a picture whose header `input` has already given: head, rows,
// closing blocks, through `buffer` (at least ColourRunEncoder::kLargestText bytes). Used by the
// file run and by the in-memory run alike.
Failure writePage(ByteReader& input, const BmpPicture& picture, std::uint32_t pixelDataOffset,
                  std::string_view path, const RenderSettings& settings, PageOutput& output,
                  std::span<char> buffer, std::uint32_t columns = 0);

// The numbers a page of `picture` holds, fitted to `columns` when that is not 0.
std::uint64_t pageNumbers(const BmpPicture& picture, const RenderSettings& settings,
                          std::uint32_t columns);

// The conversion of a picture held in memory, for callers that have no files.
Failure convertBytes(std::span<const std::uint8_t> bytes, std::string_view path,
                     const RenderSettings& settings, std::string& page, std::uint32_t columns = 0);

}  // namespace quorvel
