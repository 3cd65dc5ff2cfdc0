#include "app/app.h"

#include "app/command_line.h"
#include "app/messages.h"
#include "page/digit_page.h"
#include "platform/console.h"
#include "platform/interrupts.h"

namespace quorvel {

namespace {

// Every failure ends the same way: the message, a key so a console window stays readable, 1.
int reportFailure(std::string_view message) {
  console::write(message);
  console::waitForKey();
  return 1;
}

}  // namespace

int runProgram(int argc, const char* const* argv) {
  interrupts::install();
  // Asked for alone, help and the version answer at once and need no key: a script asked.
  if (argc == 2) {
    const std::string_view word = argv[1];
    if (word == "--help" || word == "-h") {
      console::write(messages::usage());
      return 0;
    }
    if (word == "--version" || word == "-V") {
      console::write(messages::version());
      return 0;
    }
  }
  StartUp start = startUpFromArguments(argc, argv);
  if (start.askQuestions) {
    console::prompt(messages::kAskFileName);
    switch (console::readWord(start.path, messages::kLongestName)) {
      case console::WordRead::Word:
        break;
      case console::WordRead::EndOfInput:
        return reportFailure(messages::kNoFileName);
      case console::WordRead::TooLong:
        return reportFailure(messages::kNameTooLong);
    }
    console::discardLine();
    console::prompt(messages::kAskWidening);
    if (wantsWidening(console::readChar())) start.settings.digitOffset = kWideningOffset;
  }

  BmpPicture picture;
  const RunResult result = generateHtml(picture, start.path, start.settings);
  // Windows: the console asked to stop while the page was written; it has been removed.
  if (interrupts::requested()) interrupts::endAsInterrupted();
  if (result.failure) {
    return reportFailure(messages::failure(result.failure, start.path, result.outputName));
  }
  console::write(messages::success(result.outputName));
  console::write(messages::banner());
  console::waitForKey();
  return 0;
}

}  // namespace quorvel
