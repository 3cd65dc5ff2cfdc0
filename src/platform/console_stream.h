// What console.cpp asks of each platform: text to a standard stream and bytes from standard
// input, in UTF-8 (console_posix.cpp, console_windows.cpp).
#pragma once

#include <cstdio>
#include <string_view>

namespace quorvel::console::detail {

// Windows writes to a console window in UTF-16, so that every name shows as it is; a redirected
// stream gets the UTF-8 bytes, as on POSIX.
void put(std::FILE* stream, std::string_view text);
// The next byte of standard input, EOF at its end. Windows reads a console window in UTF-16 and
// hands out its UTF-8 bytes, line ends as '\n'.
int nextByte();
// Gives back the byte nextByte() returned last, to be read again.
void putBack(int byte);

}  // namespace quorvel::console::detail
