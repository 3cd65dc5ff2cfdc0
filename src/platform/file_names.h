// Paths as the platform spells them.
#pragma once

#include <charconv>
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

// The descriptor that a name of this process's own descriptors stands for (/dev/stdout,
// /dev/stderr, /dev/stdin, /dev/fd/N, /proc/self/fd/N), or -1 for every other name.
inline int descriptorNamed(std::string_view path) {
#ifdef _WIN32
  static_cast<void>(path);
  return -1;
#else
  if (path == "/dev/stdin") return 0;
  if (path == "/dev/stdout") return 1;
  if (path == "/dev/stderr") return 2;
  for (const std::string_view folder : {"/dev/fd/", "/proc/self/fd/"}) {
    if (!path.starts_with(folder)) continue;
    const std::string_view number = path.substr(folder.size());
    int fd = -1;
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), fd);
    if (error == std::errc() && end == number.data() + number.size() && !number.empty() &&
        number[0] != '-') {
      return fd;
    }
  }
  return -1;
#endif
}

}  // namespace quorvel
