#include "app/command_line.h"

#include <string_view>

namespace quorvel {

StartUp startUpFromArguments(int argc, const char* const* argv) {
  StartUp start;
  if (argc <= 1) {
    start.askQuestions = true;
    start.settings.backgroundColor = kBlackBackground;
    return start;
  }
  start.path = argv[1];
  if (argc == 3) {
    // The style word is matched whole and case-sensitively.
    const std::string_view style = argv[2];
    if (style == "black" || style == "b") {
      start.settings.backgroundColor = kBlackBackground;
    } else {
      start.settings.backgroundColor = kWhiteBackground;
      start.settings.digitOffset = kWideningOffset;
    }
    return start;
  }
  // The file alone, or more words after it than one style word: none of them is looked at.
  start.settings.backgroundColor = kBlackBackground;
  start.settings.digitOffset = kWideningOffset;
  return start;
}

bool wantsWidening(int answer) {
  return answer == 'y' || answer == 'Y';
}

}  // namespace quorvel
