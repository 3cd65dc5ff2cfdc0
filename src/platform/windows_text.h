// Windows: the program keeps text and paths in UTF-8, the system takes them in UTF-16.
#pragma once

#include <string>
#include <string_view>

namespace quorvel::windows {

// Bytes that are not UTF-8 become U+FFFD, as the system's own conversion makes them.
std::wstring toUtf16(std::string_view utf8);
// An unpaired surrogate becomes U+FFFD.
std::string toUtf8(std::wstring_view utf16);

// The absolute form of `path`, as the system resolves it against the current folder; empty when
// it cannot make one.
std::wstring absolutePath(const std::wstring& path);

// A path for the wide file functions. Paths of MAX_PATH characters or more are made absolute
// and given the \\?\ prefix (\\?\UNC\ for a share), which lifts that limit; shorter ones are
// left as they are, relative or not, with either separator.
std::wstring systemPath(const std::string& utf8);

}  // namespace quorvel::windows
