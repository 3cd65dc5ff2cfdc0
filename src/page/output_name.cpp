#include "page/output_name.h"

namespace quorvel {

namespace {

#ifdef _WIN32
constexpr std::string_view kSeparators = "/\\";
#else
constexpr std::string_view kSeparators = "/";
#endif

// Where the path's file name starts: folders in the path are kept whole.
std::size_t nameStart(std::string_view path) {
  const std::size_t lastSeparator = path.find_last_of(kSeparators);
  return lastSeparator == std::string_view::npos ? 0 : lastSeparator + 1;
}

// An `end` of npos keeps the whole path, so a name without a dot just gains the extension.
std::string withHtml(std::string_view path, std::size_t end) {
  std::string name(path.substr(0, end));
  name += ".html";
  return name;
}

}  // namespace

std::string outputNameFor(std::string_view path) {
  const std::size_t start = nameStart(path);
  // A leading dot names a hidden file, not an extension.
  const std::size_t dot =
      start + 1 < path.size() ? path.find('.', start + 1) : std::string_view::npos;
  return withHtml(path, dot);
}

std::string pageNameFor(std::string_view path) {
  const std::size_t start = nameStart(path);
  const std::size_t dot = path.rfind('.');
  return withHtml(path, dot != std::string_view::npos && dot > start ? dot : path.size());
}

}  // namespace quorvel
