// Both command lines come down to jobs: one conversion for each picture, and the way the run
// speaks. One runner does them all.
#pragma once

#include <string_view>
#include <vector>

#include "app/file_run.h"

namespace quorvel {

// Classic: the specified texts on standard output, the banner after a page, and a key awaited
// after the run. Options: messages on standard error, no banner, no key, every picture tried.
enum class Presentation : unsigned char { Classic, Options };

struct Jobs {
  std::vector<ConversionRequest> conversions;
  Presentation presentation = Presentation::Options;
  bool quiet = false;  // options: no success lines
  // How many conversions run at once (options: -j); 0 for one on each processor. Messages and
  // statuses are those of a run of one, in order.
  unsigned workers = 1;
};

// Runs every conversion, its messages in order; returns the exit status.
int runJobs(const Jobs& jobs);

// How a classic run that could not even start ends: the message, the key, 1.
int reportClassicFailure(std::string_view message);

}  // namespace quorvel
