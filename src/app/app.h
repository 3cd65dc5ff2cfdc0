#pragma once

namespace quorvel {

// The whole program: settings, one conversion run, the closing key. Returns the exit status.
int runProgram(int argc, const char* const* argv);

}  // namespace quorvel
