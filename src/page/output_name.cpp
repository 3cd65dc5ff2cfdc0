#include "page/output_name.h"

namespace quorvel {

std::string outputNameFor(std::string_view path) {
#ifdef _WIN32
  constexpr std::string_view kSeparators = "/\\";
#else
  constexpr std::string_view kSeparators = "/";
#endif
  const std::size_t lastSeparator = path.find_last_of(kSeparators);
  const std::size_t nameStart = lastSeparator == std::string_view::npos ? 0 : lastSeparator + 1;
  // A leading dot names a hidden file, not an extension.
  const std::size_t dot =
      nameStart + 1 < path.size() ? path.find('.', nameStart + 1) : std::string_view::npos;
  std::string name(path.substr(0, dot));
  name += ".html";
  return name;
}

}  // namespace quorvel
