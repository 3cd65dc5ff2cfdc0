// How the command line decides the render settings.
#pragma once

#include <string>

#include "core/render_settings.h"

namespace quorvel {

struct StartUp {
  RenderSettings settings;
  bool askQuestions = false;  // no arguments: the path and the widening come from the questions
  std::string path;
};

// `argc` counts the program's own name, as main receives it.
StartUp startUpFromArguments(int argc, const char* const* argv);

// The widening question's answer: its first character.
bool wantsWidening(int answer);

}  // namespace quorvel
