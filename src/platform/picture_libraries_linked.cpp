#include "platform/picture_libraries.h"

namespace quorvel {

// Linked as usual: the system opened them with the program.
std::string openPictureLibrary(PictureLibrary /*library*/) {
  return {};
}

}  // namespace quorvel
