// The program's arguments as UTF-8 (arguments_posix.cpp, arguments_windows.cpp).
#pragma once

#include <string>
#include <vector>

namespace quorvel {

// POSIX: argv as it is, bytes and all. Windows: the UTF-16 command line, split by
// CommandLineToArgvW, so that a name outside the system's code page arrives whole.
std::vector<std::string> programArguments(int argc, char** argv);

}  // namespace quorvel
