#pragma once

#include <string>
#include <vector>

namespace quorvel {

// The whole program: settings, one conversion run, the closing key. Returns the exit status.
int runProgram(int argc, const char* const* argv);
int runProgram(const std::vector<std::string>& arguments);

}  // namespace quorvel
