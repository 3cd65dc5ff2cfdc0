#pragma once

#include <string>
#include <string_view>

namespace quorvel {

// The page's name: the path with its file name cut at the first dot after that name's first
// character, then ".html". Folders in the path are kept whole.
std::string outputNameFor(std::string_view path);

// The page's name in the option grammar: the path with its file name's last extension replaced
// by ".html" (my.photo.bmp gives my.photo.html), or ".html" added to a name without one.
std::string pageNameFor(std::string_view path);

}  // namespace quorvel
