#include "app/command_line.h"

#include <string_view>

#include "app/output_name.h"

namespace quorvel {

StartUp startUpFromArguments(int argc, const char* const* argv) {
  StartUp start;
  if (argc <= 1) {
    start.askQuestions = true;
    start.settings.style.backgroundColor = kBlackBackground;
    return start;
  }
  start.path = argv[1];
  if (argc == 3) {
    // The style word is matched whole and case-sensitively.
    const std::string_view style = argv[2];
    if (style == "black" || style == "b") {
      start.settings.style.backgroundColor = kBlackBackground;
    } else {
      start.settings.style.backgroundColor = kWhiteBackground;
      start.settings.style.digitOffset = kWideningOffset;
    }
    return start;
  }
  // The file alone, or more words after it than one style word: none of them is looked at.
  start.settings.style.backgroundColor = kBlackBackground;
  start.settings.style.digitOffset = kWideningOffset;
  return start;
}

bool wantsWidening(int answer) {
  return answer == 'y' || answer == 'Y';
}

Jobs jobsOf(const StartUp& start) {
  Jobs jobs;
  jobs.presentation = Presentation::Classic;
  ConversionRequest job;
  job.picture = start.path;
  job.page = pageNameOf(start.path, PageNaming::Classic);
  job.settings = start.settings;
  jobs.conversions.push_back(std::move(job));
  return jobs;
}

}  // namespace quorvel
