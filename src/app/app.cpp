/*
 * Chooses between the option grammar and the classic command line, and turns a conversion under
 * either into jobs for runJobs, whose result becomes the exit status. Interrupt handling is
 * installed first, before any argument is parsed or question asked. Questions belong to the
 * classic path alone; a file name that cannot be read there ends the run through
 * reportClassicFailure.
 */
#include "app/app.h"

#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/job_runner.h"
#include "app/messages.h"
#include "app/option_grammar.h"
#include "platform/console.h"
#include "platform/interrupts.h"

namespace quorvel {

namespace {

// Options: help, version and usage errors are answered at once; a conversion becomes its jobs.
int runOptions(const OptionRun& run) {
  switch (run.action) {
    case OptionRun::Action::Help:
      console::write(messages::usage());
      return 0;
    case OptionRun::Action::Version:
      console::write(messages::version());
      return 0;
    case OptionRun::Action::UsageError:
      console::writeError(messages::usageError(run.usageError));
      return 2;
    case OptionRun::Action::Convert:
      break;
  }
  return runJobs(jobsOf(run));
}

}  // namespace

int runProgram(int argc, const char* const* argv) {
  interrupts::install();
  if (usesOptionGrammar(argc, argv)) return runOptions(parseOptions(argc, argv));
  StartUp start = startUpFromArguments(argc, argv);
  if (start.askQuestions) {
    console::prompt(messages::kAskFileName);
    switch (console::readWord(start.path, messages::kLongestName)) {
      case console::WordRead::Word:
        break;
      case console::WordRead::EndOfInput:
        return reportClassicFailure(messages::kNoFileName);
      case console::WordRead::TooLong:
        return reportClassicFailure(messages::kNameTooLong);
    }
    // Drops the rest of the file name's line; otherwise its line end would be read as the widening
    // answer.
    console::discardLine();
    console::prompt(messages::kAskWidening);
    if (wantsWidening(console::readChar())) start.settings.style.digitOffset = kWideningOffset;
  }
  return runJobs(jobsOf(start));
}

int runProgram(const std::vector<std::string>& arguments) {
  std::vector<const char*> argv;
  argv.reserve(arguments.size() + 1);
  for (const std::string& argument : arguments) argv.push_back(argument.c_str());
  // Closes the array with a null, as main's argv has, and is not counted in argc. The pointers
  // borrow from `arguments`, which outlives the call.
  argv.push_back(nullptr);
  return runProgram(static_cast<int>(arguments.size()), argv.data());
}

}  // namespace quorvel
