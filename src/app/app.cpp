#include "app/app.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/messages.h"
#include "app/option_grammar.h"
#include "page/digit_page.h"
#include "page/output_name.h"
#include "platform/console.h"
#include "platform/file_handle.h"
#include "platform/file_names.h"
#include "platform/interrupts.h"

namespace quorvel {

namespace {

// Every failure ends the same way: the message, a key so a console window stays readable, 1.
int reportFailure(std::string_view message) {
  console::write(message);
  console::waitForKey();
  return 1;
}

// A page too big for a browser to show soon: said on standard error, so that standard output
// stays what it always was.
void noteManyNumbers(const RunResult& result) {
  if (result.numbers > kManyNumbers) {
    console::writeError(messages::manyNumbers(result.outputName, result.numbers));
  }
}

// Options: no questions, no banner, no key; messages to standard error, and success lines to
// standard output unless a page goes there.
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
  std::vector<std::string> pages;
  pages.reserve(run.pictures.size());
  for (const std::string& picture : run.pictures) {
    pages.push_back(run.output                   ? *run.output
                    : picture == kStandardStream ? std::string(kStandardStream)
                                                 : pageNameFor(picture));
  }
  // A page named by standard output's descriptor goes there as `-` does.
  const bool pageToStandardOutput = std::any_of(pages.begin(), pages.end(), [](const auto& page) {
    return page == kStandardStream || descriptorNamed(page) == 1;
  });
  int status = 0;
  // The pages so far, as the system knows them: one file reached by two spellings (a.bmp and
  // $PWD/a.bmp, or through a link to its folder) is one page. Standard output is one page too.
  std::vector<FileIdentity> written;
  bool wroteStandardOutput = false;
  for (std::size_t i = 0; i < run.pictures.size(); ++i) {
    const std::string& picturePath = run.pictures[i];
    const std::string& page = pages[i];
    const bool toStandardOutput = page == kStandardStream;
    const std::optional<FileIdentity> earlier =
        toStandardOutput ? std::nullopt : regularFileIdentity(page);
    if ((toStandardOutput && wroteStandardOutput) ||
        (earlier && std::find(written.begin(), written.end(), *earlier) != written.end())) {
      console::writeError(messages::pageAlreadyWritten(shownPageName(page)));
      status = 1;
      continue;
    }
    BmpPicture picture;
    const RunResult result =
        convertPicture(picture, picturePath, page, run.settings, run.columns, run.sync);
    if (interrupts::requested()) interrupts::endAsInterrupted();
    if (result.failure) {
      std::string message = messages::failure(result.failure, picturePath, result.outputName,
                                              messages::Wording::Options);
      // One message a line, also for the one text that has no line end of its own.
      if (!message.ends_with('\n')) message += '\n';
      console::writeError(message);
      status = 1;
      continue;
    }
    wroteStandardOutput = wroteStandardOutput || toStandardOutput;
    if (const std::optional<FileIdentity> made = regularFileIdentity(page))
      written.push_back(*made);
    noteManyNumbers(result);
    if (run.quiet) continue;
    const std::string line = messages::success(result.outputName);
    if (pageToStandardOutput) {
      console::writeError(line);
    } else {
      console::write(line);
    }
  }
  return status;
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
  noteManyNumbers(result);
  console::write(messages::success(result.outputName));
  console::write(messages::banner());
  console::waitForKey();
  return 0;
}

int runProgram(const std::vector<std::string>& arguments) {
  std::vector<const char*> argv;
  argv.reserve(arguments.size() + 1);
  for (const std::string& argument : arguments) argv.push_back(argument.c_str());
  argv.push_back(nullptr);
  return runProgram(static_cast<int>(arguments.size()), argv.data());
}

}  // namespace quorvel
