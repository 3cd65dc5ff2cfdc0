#include "app/job_runner.h"

#include <algorithm>
#include <optional>
#include <string>

#include "app/messages.h"
#include "app/option_grammar.h"
#include "page/output_name.h"
#include "platform/console.h"
#include "platform/file_handle.h"
#include "platform/file_names.h"
#include "platform/interrupts.h"

namespace quorvel {

namespace {

// A page too big for a browser to show soon, or one whose digits most windows cannot draw: said
// on standard error, so that standard output stays what it always was.
void notePageSize(const ConversionResult& result) {
  if (result.plan.slowToShow) {
    console::writeError(messages::manyNumbers(result.outputName, result.plan.numbers));
  }
  if (result.plan.digitsDrawnFrom > 0) {
    console::writeError(messages::digitsTooSmall(result.outputName, result.plan.digitsDrawnFrom));
  }
  if (result.plan.windowsWide > 0) {
    console::writeError(messages::manyWindowsWide(result.outputName, result.plan.windowsWide,
                                                  kWindowPixels, result.plan.cellPixels));
  }
}

bool namesStandardOutput(const std::string& page) {
  return page == kStandardStream || descriptorNamed(page) == 1;
}

}  // namespace

int reportClassicFailure(std::string_view message) {
  console::write(message);
  console::waitForKey();
  return 1;
}

int runJobs(const Jobs& jobs) {
  const bool classic = jobs.presentation == Presentation::Classic;
  // Success lines go to standard error when any page of the run goes to standard output.
  const bool pageToStandardOutput =
      std::any_of(jobs.conversions.begin(), jobs.conversions.end(),
                  [](const ConversionRequest& job) { return namesStandardOutput(job.page); });
  int status = 0;
  // The pages so far, as the system knows them: one file reached by two spellings (a.bmp and
  // $PWD/a.bmp, or through a link to its folder) is one page. Standard output is one page too.
  std::vector<FileIdentity> written;
  bool wroteStandardOutput = false;
  for (const ConversionRequest& job : jobs.conversions) {
    const bool toStandardOutput = job.page == kStandardStream;
    const std::optional<FileIdentity> earlier =
        toStandardOutput ? std::nullopt : regularFileIdentity(job.page);
    if ((toStandardOutput && wroteStandardOutput) ||
        (earlier && std::find(written.begin(), written.end(), *earlier) != written.end())) {
      console::writeError(messages::pageAlreadyWritten(shownPageName(job.page)));
      status = 1;
      continue;
    }
    const ConversionResult result = convert(job);
    // Windows: the console asked to stop while the page was written; it has been removed.
    if (interrupts::requested()) interrupts::endAsInterrupted();
    if (result.failure && classic) {
      // A photo's failures are worded as the option command line words them: the classic texts
      // speak of BMPs.
      return reportClassicFailure(messages::failure(
          result.failure, job.picture, result.outputName,
          result.photo ? messages::Wording::Options : messages::Wording::Classic));
    }
    if (result.failure) {
      std::string message =
          messages::failure(result.failure, job.picture, result.outputName,
                            messages::Wording::Options, optionWordsOf(job.settings));
      // One message a line, also for the one text that has no line end of its own.
      if (!message.ends_with('\n')) message += '\n';
      console::writeError(message);
      status = 1;
      continue;
    }
    wroteStandardOutput = wroteStandardOutput || toStandardOutput;
    if (const std::optional<FileIdentity> made = regularFileIdentity(job.page)) {
      written.push_back(*made);
    }
    notePageSize(result);
    if (result.framesNotDrawn.count > 0) {
      const std::string_view picture =
          job.picture == kStandardStream ? kStandardInputName : std::string_view(job.picture);
      console::writeError(messages::framesNotDrawn(picture, result.framesNotDrawn.count,
                                                   result.framesNotDrawn.countStopped));
    }
    const std::string line = messages::success(result.outputName);
    if (classic) {
      console::write(line);
      console::write(messages::banner());
      console::waitForKey();
    } else if (!jobs.quiet) {
      if (pageToStandardOutput) {
        console::writeError(line);
      } else {
        console::write(line);
      }
    }
  }
  return status;
}

}  // namespace quorvel
