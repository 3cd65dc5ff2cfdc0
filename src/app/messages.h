// Every text the program prints.
#pragma once

#include <string>
#include <string_view>

#include "core/failure.h"

namespace quorvel::messages {

inline constexpr std::string_view kAskFileName =
    "Please enter source file name (don't forget to add the BMP ext):";
inline constexpr std::string_view kAskWidening =
    "Do you want to use Widening option (two digits per pixel) (y/n):";
inline constexpr std::string_view kNoFileName = "\nError: no file name given\n";

std::string failure(const Failure& failure, std::string_view path, std::string_view outputName);
std::string success(std::string_view outputName);
std::string banner();
std::string version();
std::string usage();

}  // namespace quorvel::messages
