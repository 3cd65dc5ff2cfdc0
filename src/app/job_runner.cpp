#include "app/job_runner.h"

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <unordered_map>
#include <utility>

#include "app/messages.h"
#include "app/option_grammar.h"
#include "app/output_name.h"
#include "platform/console.h"
#include "platform/file_handle.h"
#include "platform/file_names.h"
#include "platform/interrupts.h"
#include "platform/processors.h"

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

// What became of one job.
struct Outcome {
  bool alreadyWritten = false;  // an earlier job of the run wrote its page: not converted
  ConversionResult result;
  std::optional<FileIdentity> page;  // the page made, as the system knows it
  std::exception_ptr error;          // what the conversion threw (memory that ran out)
};

// The names by which two jobs may reach one file, or one stream: jobs that share one never run
// at once, and the later one runs once the earlier is done, so that it finds the earlier page
// as a run of one would. An existing page is its file; a new one its name made absolute, with
// the links of its folders followed (and without case where the system's names have none).
std::vector<std::string> sharedNamesOf(const ConversionRequest& job) {
  std::vector<std::string> names;
  if (job.picture == kStandardStream || descriptorNamed(job.picture) == 0) {
    names.emplace_back("standard input");
  }
  if (namesStandardOutput(job.page)) {
    names.emplace_back("standard output");
  } else if (const std::optional<FileIdentity> file = regularFileIdentity(job.page)) {
    names.push_back("file " + std::to_string(file->volume) + ":" + std::to_string(file->index));
  } else {
    names.push_back("name " + sameNameOf(job.page));
  }
  return names;
}

// Runs the jobs on `workers` threads, each job once those it must follow are done, and hands
// their outcomes out in the jobs' order. With one worker, each job runs on the caller's thread as
// its outcome is asked for.
class JobPool {
 public:
  JobPool(const std::vector<ConversionRequest>& jobs, unsigned workers)
      : jobs_(jobs),
        outcomes_(jobs.size()),
        state_(jobs.size(), State::Waiting),
        after_(jobs.size()) {
    workers = std::min<std::size_t>({workers, jobs.size(), interrupts::kMostWorkers});
    // One worker runs the jobs in order: none can overtake another.
    if (workers <= 1) return;
    std::unordered_map<std::string, std::size_t> lastWith;
    for (std::size_t i = 0; i < jobs.size(); ++i) {
      for (const std::string& name : sharedNamesOf(jobs[i])) {
        const auto [at, added] = lastWith.try_emplace(name, i);
        if (!added) {
          after_[i].push_back(at->second);
          at->second = i;
        }
      }
    }
    threaded_ = true;
    threads_.reserve(workers);
    for (unsigned w = 0; w < workers; ++w) {
      threads_.emplace_back([this, w] {
        interrupts::useSlot(w);
        PageBuffer buffer;
        work(buffer.bytes());
      });
    }
  }
  JobPool(const JobPool&) = delete;
  JobPool& operator=(const JobPool&) = delete;
  ~JobPool() { stop(); }

  // Job i's outcome, once it is done; jobs are asked for in order.
  Outcome& outcome(std::size_t i) {
    if (!threaded_) {
      state_[i] = State::Running;
      if (!buffer_) buffer_.emplace();
      run(i, buffer_->bytes());
      state_[i] = State::Done;
      return outcomes_[i];
    }
    std::unique_lock<std::mutex> hold(lock_);
    changed_.wait(hold, [&] { return state_[i] == State::Done; });
    return outcomes_[i];
  }

  // No job starts from here on; those running finish.
  void stop() {
    {
      const std::lock_guard<std::mutex> hold(lock_);
      stopping_ = true;
    }
    changed_.notify_all();
    for (std::thread& thread : threads_) thread.join();
    threads_.clear();
  }

 private:
  enum class State : unsigned char { Waiting, Running, Done };

  bool ready(std::size_t i) const {
    return std::all_of(after_[i].begin(), after_[i].end(),
                       [&](std::size_t j) { return state_[j] == State::Done; });
  }

  void work(std::span<char> buffer) {
    std::unique_lock<std::mutex> hold(lock_);
    for (;;) {
      std::size_t next = jobs_.size();
      changed_.wait(hold, [&] {
        if (stopping_) return true;
        while (firstWaiting_ < jobs_.size() && state_[firstWaiting_] != State::Waiting) {
          ++firstWaiting_;
        }
        for (std::size_t i = firstWaiting_; i < jobs_.size(); ++i) {
          if (state_[i] == State::Waiting && ready(i)) {
            next = i;
            return true;
          }
        }
        return firstWaiting_ == jobs_.size();
      });
      if (stopping_ || next == jobs_.size()) return;
      state_[next] = State::Running;
      hold.unlock();
      run(next, buffer);
      hold.lock();
      state_[next] = State::Done;
      changed_.notify_all();
    }
  }

  // A run of one converts a job unless an earlier one wrote its page; the pages so far are those
  // of the jobs before it that are done, which are all of the jobs it shares a name with.
  void run(std::size_t i, std::span<char> buffer) {
    const ConversionRequest& job = jobs_[i];
    Outcome& out = outcomes_[i];
    const bool toStandardOutput = job.page == kStandardStream;
    const std::optional<FileIdentity> earlier =
        toStandardOutput ? std::nullopt : regularFileIdentity(job.page);
    {
      std::unique_lock<std::mutex> hold(lock_, std::defer_lock);
      if (threaded_) hold.lock();
      for (std::size_t j = 0; j < i && !out.alreadyWritten; ++j) {
        const Outcome& before = outcomes_[j];
        if (state_[j] != State::Done || before.alreadyWritten || before.result.failure ||
            before.error) {
          continue;
        }
        // The terminal's pictures all go to standard output, one after another.
        const bool terminal = job.settings.style.markup == Markup::Terminal;
        out.alreadyWritten = (toStandardOutput && !terminal && jobs_[j].page == kStandardStream) ||
                             (earlier && before.page == earlier);
      }
    }
    if (out.alreadyWritten) return;
    try {
      out.result = convert(job, buffer);
      if (!out.result.failure) out.page = regularFileIdentity(job.page);
    } catch (...) {
      out.error = std::current_exception();
    }
  }

  const std::vector<ConversionRequest>& jobs_;
  std::vector<Outcome> outcomes_;
  std::vector<State> state_;
  std::vector<std::vector<std::size_t>> after_;  // the jobs each must follow
  std::size_t firstWaiting_ = 0;
  bool threaded_ = false;  // set before the first worker starts, and never again
  // The page buffer of a pool without workers, whose caller runs the jobs; made for the first.
  std::optional<PageBuffer> buffer_;
  bool stopping_ = false;
  std::mutex lock_;
  std::condition_variable changed_;
  std::vector<std::thread> threads_;
};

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
  // The terminal's text is coloured by escapes, which a Windows console takes once told to.
  std::optional<console::ColourEscapes> escapes;
  if (std::any_of(jobs.conversions.begin(), jobs.conversions.end(),
                  [](const auto& job) { return job.settings.style.markup == Markup::Terminal; })) {
    escapes.emplace();
  }
  // An animation in the terminal hides its cursor while it plays.
  const bool plays = std::any_of(jobs.conversions.begin(), jobs.conversions.end(),
                                 [](const auto& job) { return job.settings.terminal.playsFrames; });
  if (plays) interrupts::holdTerminalText();
  JobPool pool(jobs.conversions, jobs.workers == 0 ? processorCount() : jobs.workers);
  for (std::size_t i = 0; i < jobs.conversions.size(); ++i) {
    const ConversionRequest& job = jobs.conversions[i];
    Outcome& outcome = pool.outcome(i);
    if (outcome.error) {
      pool.stop();
      std::rethrow_exception(outcome.error);
    }
    if (outcome.alreadyWritten) {
      console::writeError(messages::pageAlreadyWritten(shownPageName(job.page)));
      status = 1;
      continue;
    }
    const ConversionResult& result = outcome.result;
    // Windows: the console asked to stop while the page was written; it has been removed.
    if (interrupts::requested()) {
      pool.stop();
      if (escapes) {
        console::restoreTerminal();
        escapes.reset();
      }
      interrupts::endAsInterrupted();
    }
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
    notePageSize(result);
    const std::string_view picture =
        job.picture == kStandardStream ? kStandardInputName : std::string_view(job.picture);
    if (result.damagedFrame > 0) {
      console::writeError(messages::damagedFrame(picture, result.damagedFrame));
    } else if (result.framesNotDrawn.count > 0) {
      console::writeError(messages::framesNotDrawn(picture, result.framesNotDrawn,
                                                   result.framesPlayed, result.framesCut));
    }
    if (result.colourNote != ColourNote::None) {
      console::writeError(messages::colourNote(picture, result.colourNote));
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
  if (plays) interrupts::releaseTerminalText();
  return status;
}

}  // namespace quorvel
