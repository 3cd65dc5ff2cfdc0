#pragma once

#include <string>
#include <string_view>

namespace quorvel {

// The page's name: the path with its file name cut at the first dot after that name's first
// character, then ".html". Folders in the path are kept whole.
std::string outputNameFor(std::string_view path);

}  // namespace quorvel
