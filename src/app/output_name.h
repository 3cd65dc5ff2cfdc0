// Which page a picture gets, and how messages name the standard streams.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quorvel {

// As a picture's path or a page's name: the standard stream (input, or output) instead of a file.
inline constexpr std::string_view kStandardStream = "-";
// The names the page and the messages give the standard streams.
inline constexpr std::string_view kStandardInputName = "stdin";
inline constexpr std::string_view kStandardOutputName = "stdout";

// A page's name as messages show it.
inline std::string shownPageName(const std::string& pageName) {
  return pageName == kStandardStream ? std::string(kStandardOutputName) : pageName;
}

// How the command line names pages: the classic one by the picture's name up to its first dot,
// the option one by its last extension, by -o, and standard input's to standard output.
enum class PageNaming : unsigned char { Classic, Options };

// The one place that decides a picture's page: `output` is what -o named, if anything.
std::string pageNameOf(std::string_view picture, PageNaming naming,
                       const std::optional<std::string>& output = std::nullopt);

// The page's name: the path with its file name cut at the first dot after that name's first
// character, then ".html". Folders in the path are kept whole.
std::string outputNameFor(std::string_view path);

// The page's name in the option grammar: the path with its file name's last extension replaced
// by ".html" (my.photo.bmp gives my.photo.html), or ".html" added to a name without one.
std::string pageNameFor(std::string_view path);
// The same with any extension: the path with its file name's last extension replaced by it.
std::string replacedExtension(std::string_view path, std::string_view extension);

}  // namespace quorvel
