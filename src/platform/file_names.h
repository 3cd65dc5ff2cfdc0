// Paths as the platform spells them.
#pragma once

#include <cstddef>
#include <string_view>

namespace quorvel {

// Where a path's file name starts: after its last folder separator ('/', and '\' on Windows).
inline std::size_t fileNameStart(std::string_view path) {
#ifdef _WIN32
  constexpr std::string_view kSeparators = "/\\";
#else
  constexpr std::string_view kSeparators = "/";
#endif
  const std::size_t separator = path.find_last_of(kSeparators);
  return separator == std::string_view::npos ? 0 : separator + 1;
}

}  // namespace quorvel
