// What a pixel of each kind of run stands for on the page: its number and the colour shown for
// it, said once here for every sink. The sinks' fast paths (vector lookups, ready texts, sums of
// bytes) are faster forms of this rule, and tests hold them to it through ShownRunAdapter.
#pragma once

#include <array>
#include <concepts>
#include <cstddef>
#include <cstdint>

#include "pixels/image_info.h"
#include "pixels/pixel_run.h"

namespace quorvel {

class PixelRule {
 public:
  // `image` describes the runs; an indexed one's palette must outlive the rule.
  explicit PixelRule(const ImageInfo& image) : palette_(image.palette.data()) {}

  // The number is the run's own value at every kind: an index, 0xRRGGBB, a stored word, or the
  // number given beside the colour.
  template <class Run>
  static PixelValue numberOf(const Run& run, std::size_t i) {
    return run[i];
  }
  static PixelValue numberOf(const RepeatRun& run, std::size_t /*i*/) { return run.value; }

  // The shown colour, 0xRRGGBB, of pixel i whose number (numberOf) is `value`.
  template <unsigned Bits>
  std::uint32_t colourOf(const PixelRun<Bits>& /*run*/, std::size_t /*i*/, PixelValue value) const {
    if constexpr (Bits <= 8) {
      return palette_[value & 0xFF];
    } else {
      // A 32-bit pixel's fourth byte is no colour.
      return value & 0xFFFFFF;
    }
  }
  std::uint32_t colourOf(const RepeatRun& /*run*/, std::size_t /*i*/, PixelValue value) const {
    return palette_[value & 0xFF];
  }
  template <unsigned Bytes>
  static std::uint32_t colourOf(const MaskedRun<Bytes>& run, std::size_t /*i*/, PixelValue value) {
    return run.colourOf(value);
  }
  static std::uint32_t colourOf(const ShownRun& run, std::size_t i, PixelValue /*value*/) {
    return run.colourAt(i);
  }

 private:
  const std::uint32_t* palette_;
};

// A sink that takes only (number, colour) pairs: where a new sink starts.
template <class Sink>
concept ShownSink = requires(Sink& sink, ShownRun run) {
  { sink.beginRow() } -> std::convertible_to<bool>;
  sink.putRun(run);
};

// Any run to a ShownSink as the ShownRun the rule makes of it, so that a new sink needs one
// form; it may take the other kinds itself later, where its own fast path pays.
template <ShownSink Sink>
class ShownRunAdapter {
 public:
  ShownRunAdapter(Sink& sink, const ImageInfo& image) : sink_(sink), rule_(image) {}

  bool beginRow() { return sink_.beginRow(); }
  void putRun(ShownRun run) { sink_.putRun(run); }
  template <class Run>
  void putRun(const Run& run) {
    for (std::size_t i = 0; i < run.count; ++i) {
      const PixelValue value = PixelRule::numberOf(run, i);
      pairs_[2 * i] = value;
      pairs_[2 * i + 1] = rule_.colourOf(run, i, value);
    }
    sink_.putRun(ShownRun{pairs_.data(), run.count});
  }

 private:
  Sink& sink_;
  PixelRule rule_;
  std::array<std::uint32_t, 2 * kLongestRun> pairs_{};
};

}  // namespace quorvel
