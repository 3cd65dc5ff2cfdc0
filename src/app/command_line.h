// The classic command line: how its words, or the questions, decide the one conversion.
#pragma once

#include <string>

#include "app/job_runner.h"
#include "core/settings.h"

namespace quorvel {

struct StartUp {
  Settings settings;
  bool askQuestions = false;  // no arguments: the path and the widening come from the questions
  std::string path;
};

// `argc` counts the program's own name, as main receives it.
StartUp startUpFromArguments(int argc, const char* const* argv);

// The widening question's answer: its first character.
bool wantsWidening(int answer);

// The run's one job: the page beside the picture, named as the classic command line names it.
Jobs jobsOf(const StartUp& start);

}  // namespace quorvel
