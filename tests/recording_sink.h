// A sink that keeps every pixel it is handed, read the way any sink must: through the run's own
// indexed read.
#pragma once

#include <cstdint>
#include <vector>

#include "bmp_builder.h"
#include "pixels/pixel_run.h"

namespace quorvel::test {

struct RecordingSink {
  Rows rows;
  std::vector<std::uint32_t> colours;  // of masked and shown pixels, in order
  std::size_t repeats = 0;             // runs of one index

  bool beginRow() {
    rows.emplace_back();
    return true;
  }
  template <unsigned Bits>
  void putRun(PixelRun<Bits> run) {
    for (std::size_t i = 0; i < run.count; ++i) rows.back().push_back(run[i]);
  }
  void putRun(RepeatRun run) {
    rows.back().insert(rows.back().end(), run.count, run.value);
    ++repeats;
  }
  template <unsigned Bytes>
  void putRun(MaskedRun<Bytes> run) {
    for (std::size_t i = 0; i < run.count; ++i) {
      rows.back().push_back(run[i]);
      colours.push_back(run.colourOf(run[i]));
    }
  }
  void putRun(ShownRun run) {
    for (std::size_t i = 0; i < run.count; ++i) {
      rows.back().push_back(run[i]);
      colours.push_back(run.colourAt(i));
    }
  }
};

}  // namespace quorvel::test
