/*
 * Copies argv[0] up to argv[argc - 1] into owned strings, leaving out the closing null pointer.
 */
#include "platform/arguments.h"

namespace quorvel {

std::vector<std::string> programArguments(int argc, char** argv) {
  return {argv, argv + argc};
}

}  // namespace quorvel
