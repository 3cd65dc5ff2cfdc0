/*
 * Holds the program's name and version as compile-time text, one instance program-wide.
 */
#pragma once

#include <string_view>

namespace quorvel {

inline constexpr std::string_view kProgramName = "QuorVel";
inline constexpr std::string_view kVersion = "0.77b";

}  // namespace quorvel
