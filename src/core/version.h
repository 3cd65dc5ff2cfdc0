// The program's name and version, as --version, the banner and every page show them.
#pragma once

#include <string_view>

// The build passes the one version the project has (the VERSION file at its root).
#ifndef QUORVEL_VERSION
#error "QUORVEL_VERSION is set by the build from the VERSION file"
#endif

namespace quorvel {

inline constexpr std::string_view kProgramName = "QuorVel";
inline constexpr std::string_view kVersion = QUORVEL_VERSION;

}  // namespace quorvel
