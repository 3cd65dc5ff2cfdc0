// Fitting a picture to fewer columns and rows: a PixelSink that averages boxes of source pixels
// and hands each row of averages, as 24-bit direct colours, to another PixelSink.
#pragma once

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <memory>
#include <vector>

#include "pixels/colour_masks.h"
#include "pixels/fit_kernels.h"
#include "pixels/fitted_size.h"
#include "pixels/image_info.h"
#include "pixels/pixel_rule.h"
#include "pixels/pixel_run.h"

namespace quorvel {

// What the fitter hands on: its numbers as 24-bit colours, a row of them for each band.
inline ImageInfo fittedImage(FittedSize size) {
  return directImage(size.columns, size.rows);
}

// Division by a box's pixel count, which is one of a few for all boxes (the boxes' widths and
// heights each take two values at most): for numerators of 32 bits one multiplication by a
// precomputed 64-bit reciprocal gives the exact quotient (Lemire's method), at a fraction of a
// division's time; a page has three of them per number. The last few divisors' reciprocals are
// kept, since counts that take turns would each cost a division to make again.
class Divider {
 public:
  // Division by one divisor, for as long as the Divider is not asked for another.
  class By {
   public:
    std::uint64_t operator()(std::uint64_t n) const {
      if (reciprocal_ == 0 || n > UINT32_MAX) return n / divisor_;
      __extension__ using Wide = unsigned __int128;
      return static_cast<std::uint64_t>((static_cast<Wide>(reciprocal_) * n) >> 64);
    }

   private:
    friend class Divider;
    By(std::uint64_t divisor, std::uint64_t reciprocal)
        : divisor_(divisor), reciprocal_(reciprocal) {}
    std::uint64_t divisor_;
    std::uint64_t reciprocal_;  // 0: plain division
  };

  By by(std::uint64_t d) {
    // A reciprocal of 1 would need 65 bits.
    if (d > UINT32_MAX || d == 1) return {d, 0};
    std::size_t i = 0;
    while (i < kKept && divisors_[i] != d) ++i;
    if (i == kKept) {
      i = next_;
      next_ = (next_ + 1) % kKept;
      divisors_[i] = d;
      reciprocals_[i] = UINT64_MAX / d + 1;
    }
    return {d, reciprocals_[i]};
  }
  std::uint64_t divide(std::uint64_t n, std::uint64_t d) { return by(d)(n); }

 private:
  static constexpr std::size_t kKept = 4;
  std::array<std::uint64_t, kKept> divisors_{};  // 0: none yet
  std::array<std::uint64_t, kKept> reciprocals_{};
  std::size_t next_ = 0;  // the one to make next
};

// Number (x, y) stands for the source columns floor(x W / C) to floor((x + 1) W / C) - 1 and the
// rows, from the top, floor(y H / R) to floor((y + 1) H / R) - 1. Each source pixel counts with
// the colour the page would show for it; a number's colour is each channel's mean, rounded half
// up. One pass over the rows; memory grows with the page's width, not the picture's.
//
// Direct 24- and 32-bit rows of a band are first added up byte by byte, down each source column
// (fit_kernels.h), and only at the band's end are the columns added up into the numbers' boxes:
// the per-pixel work is one add per stored byte. Bit fields go the same way, as they are stored
// where their channels are whole bytes, else as the colours that spellWords() makes of a run.
// Those sums take two bytes a stored byte, so a row wider than kMostColumnSums bytes adds each
// pixel's colour straight into its box, as colour-table pictures do: 1-bit ones by bit planes or
// counts of set bits, others through their colours packed in lanes, a byte of pixels at a time
// below 8 bits, and runs of one index by their length. Where the processor looks up a vector of
// indices at once, 2-, 4- and 8-bit pixels go into column sums too, of their colours' channels in
// planes.
template <PixelSink Downstream>
class BoxFitter {
 public:
  // `image` is the source picture; its palette must outlive the fitter.
  BoxFitter(Downstream& downstream, const ImageInfo& image, FittedSize size)
      : downstream_(downstream),
        rule_(image),
        stride_(image.kind == PixelKind::Direct && image.bits == 32 ? 4 : 3),
        sourceRows_(image.rows),
        size_(size),
        bounds_(size.columns + 1),
        sums_(3 * size.columns),
        coverMarks_(3 * size.columns),
        row_(3 * size.columns + 8) {
    for (std::uint64_t x = 0; x <= size.columns; ++x) {
      bounds_[x] = x * image.width / size.columns;
      if (x > 0) widest_ = std::max(widest_, bounds_[x] - bounds_[x - 1]);
    }
    summing_ = summingOf(image, size, widest_);
    switch (summing_) {
      case Summing::BitPlanes:
      case Summing::SetBits:
        setUpCounts(image, size);
        break;
      case Summing::IndexPlanes:
        setUpIndexPlanes(image);
        break;
      case Summing::PackedColours:
        setUpPackedColours(image, size);
        break;
      case Summing::WordPlanes:
      case Summing::ColumnSums:
      case Summing::Colours:
        break;
    }
    bandEnd_ = sourceRows_ / size_.rows;
    if (image.kind == PixelKind::Masked) setUpWords(image);
    if (summing_ == Summing::ColumnSums) {
      columnSums_.resize(image.width * stride_ + 1);
      if (image.kind == PixelKind::Masked) words_.resize(kLongestRun);
    }
  }

  // Whether whole rows go through the column sums as they are stored, and so may be handed over
  // by putRows().
  bool takesWholeRows() const {
    return (summing_ == Summing::ColumnSums && !convertsWords_) || inPlanes() ||
           summing_ == Summing::BitPlanes;
  }

  bool beginRow() {
    if (sourceRow_ == bandEnd_ && !emitBand()) return false;
    // 257 rows of 255 fill 16 bits: a band taller than that is added up in parts.
    if (rowsSummed_ == partRows_) addUpColumns();
    ++sourceRow_;
    ++rowsSummed_;
    sourceColumn_ = 0;
    box_ = 0;
    boxEnd_ = bounds_[1];
    boxBehind_ = false;
    return true;
  }

  template <unsigned Bits>
  void putRun(PixelRun<Bits> run) {
    if constexpr (Bits == 24 || Bits == 32) {
      if (summing_ == Summing::ColumnSums) {
        addToColumnSums(&columnSums_[sourceColumn_ * (Bits / 8)], run.bytes,
                        run.count * (Bits / 8));
        sourceColumn_ += run.count;
        return;
      }
    } else {
      if constexpr (Bits == 1) {
        if (summing_ == Summing::BitPlanes) {
          addToPlanes(run);
          return;
        }
        if (summing_ == Summing::SetBits) {
          countSetBits(run);
          return;
        }
      } else if (summing_ == Summing::IndexPlanes) {
        addIndices(run);
        return;
      }
      if (summing_ == Summing::PackedColours) {
        addPacked(run);
        return;
      }
    }
    // (And runs of another kind than the picture said.)
    const PixelRule rule = rule_;
    addColours(run.count, [&](std::size_t k) { return rule.colourOf(run, k, run[k]); });
  }
  // A run of one index adds its colour times the pixels each box takes of it; a short one, where
  // indices go into column sums, goes there too (catching up the box after the column sums'
  // runs would cost more than adding its few pixels).
  void putRun(RepeatRun run) {
    const std::uint32_t colour = rule_.colourOf(run, 0, run.value);
    if (summing_ == Summing::IndexPlanes && run.count < kLongestRepeatInPlanes) {
      touchPlanes(run.count);
      addRepeatToPlanes(&columnSums_[sourceColumn_], bounds_.back(),
                        {static_cast<std::uint8_t>(colour), static_cast<std::uint8_t>(colour >> 8),
                         static_cast<std::uint8_t>(colour >> 16)},
                        run.count);
      sourceColumn_ += run.count;
      boxBehind_ = true;
      return;
    }
    addRepeatToBoxes(colour, run.count);
  }
  template <unsigned Bytes>
  void putRun(MaskedRun<Bytes> run) {
    if (summing_ == Summing::WordPlanes) {
      touchPlanes(run.count);
      if constexpr (Bytes == 2) {
        addWordsToPlanes(&columnSums_[sourceColumn_], bounds_.back(), &run.bytes, 1, run.count,
                         wordChannels_, *channelTables_);
      } else {
        // (Runs of another size than the picture said, by their colours.)
        for (std::size_t k = 0; k < run.count; ++k) {
          const std::uint32_t colour = PixelRule::colourOf(run, k, run[k]);
          for (std::size_t c = 0; c < 3; ++c) {
            std::uint16_t& sum = columnSums_[c * bounds_.back() + sourceColumn_ + k];
            sum = static_cast<std::uint16_t>(sum + ((colour >> (8 * c)) & 0xFF));
          }
        }
      }
      sourceColumn_ += run.count;
      return;
    }
    if (summing_ != Summing::ColumnSums) {
      addColours(run.count, [&](std::size_t k) { return PixelRule::colourOf(run, k, run[k]); });
      return;
    }
    // (Runs of another size than the picture said take the colours' way.)
    if (Bytes == 4 && !convertsWords_) {
      addToColumnSums(&columnSums_[sourceColumn_ * 4], run.bytes, run.count * 4);
    } else {
      if (widensWords_) {
        spellWords(run.bytes, Bytes, run.count, wordChannels_, words_.data());
      } else {
        for (std::size_t k = 0; k < run.count; ++k) words_[k] = PixelRule::colourOf(run, k, run[k]);
      }
      addToColumnSums(&columnSums_[sourceColumn_ * 4],
                      reinterpret_cast<const std::uint8_t*>(words_.data()), run.count * 4);
    }
    sourceColumn_ += run.count;
  }
  void putRun(ShownRun run) {
    addColours(run.count, [&](std::size_t k) { return PixelRule::colourOf(run, k, run[k]); });
  }

  // Whole rows, top row first, when sumsColumns(): several at a time where they fall in one band
  // and one part of it, else one by one.
  bool putRows(const std::uint8_t* const* rows, std::size_t n) {
    // A row's bytes, each a column sum (the last sum is the lanes' slack), or its indices, or its
    // bits.
    const std::size_t bytes = summing_ == Summing::BitPlanes ? (bounds_.back() + 7) / 8
                              : inPlanes()                   ? bounds_.back()
                                                             : columnSums_.size() - 1;
    const auto add = [&](const std::uint8_t* const* first, std::size_t count) {
      // Whole rows of planes overwrite those the boxes have taken.
      const bool overwrite = planesStale_;
      if (inPlanes()) {
        touchedFrom_ = 0;
        touchedTo_ = bounds_.back();
        planesStale_ = false;
      }
      if (summing_ == Summing::BitPlanes) {
        addRowsToPlanes(planes_.data(), planeCount_, planeStride_, first, count, bytes);
      } else if (summing_ == Summing::WordPlanes) {
        addWordsToPlanes(columnSums_.data(), bytes, first, count, bytes, wordChannels_,
                         *channelTables_, overwrite);
      } else if (summing_ == Summing::IndexPlanes && packedBits_ > 0) {
        addPackedIndicesToPlanes(columnSums_.data(), bytes, first, count, packedBits_, bytes,
                                 *channelTables_, overwrite);
      } else if (summing_ == Summing::IndexPlanes) {
        addIndicesToPlanes(columnSums_.data(), bytes, first, count, bytes, *channelTables_,
                           overwrite);
      } else if (count == 1) {
        addToColumnSums(columnSums_.data(), *first, bytes);
      } else {
        addRowsToColumnSums(columnSums_.data(), first, count, bytes);
      }
    };
    // The colour tables' and the words' kernels take as many rows as come, and the others'
    // fewer.
    const std::size_t most = inPlanes() ? n : kMostRowsSummed;
    for (std::size_t i = 0; i < n;) {
      // As beginRow() starts a row; a band's first row then goes with the next ones, not alone.
      if (sourceRow_ == bandEnd_ && !emitBand()) return false;
      if (rowsSummed_ == partRows_) addUpColumns();
      const std::size_t together = std::max<std::uint64_t>(
          1,
          std::min<std::uint64_t>({n - i, most, bandEnd_ - sourceRow_, partRows_ - rowsSummed_}));
      add(rows + i, together);
      sourceRow_ += together;
      rowsSummed_ += together;
      i += together;
    }
    return true;
  }

  // The last band; false when the downstream sink wants no more.
  bool finish() { return emitBand(); }

 private:
  // The ways the fitter sums a picture's pixels, chosen once for the picture it is made for.
  enum class Summing : std::uint8_t {
    BitPlanes,    // 1-bit: down each column in bit planes, counted into the boxes a part at a time
    SetBits,      // 1-bit: each box's part of a run counted by its set bits
    IndexPlanes,  // 2- to 8-bit, where vectors look indices up: column sums of their channels
    PackedColours,  // other colour tables: each pixel's channels in lanes of one word, into its box
    WordPlanes,     // 16-bit bit fields of 8-bit channels, as IndexPlanes, by their channels
    ColumnSums,     // direct colours and other bit fields: each stored byte down its column
    Colours,        // any other: each pixel's shown colour straight into its box
  };

  // 1-bit pictures are counted by index in each box, and the counts multiplied by the palette
  // once a part; the counts of a part must fit 32 bits. Their rows are counted down each column
  // in bit planes, as many as the rows of a part need, and the planes' bits in each box only once
  // a part: the per-pixel work is a few bit operations on a byte of eight. Where the planes would
  // be too wide, a box's part of a run is counted by its set bits.
  //
  // Where the processor looks a vector of indices up at once, 8-bit rows go into column sums of
  // the colours they show, a plane for each channel; 2- and 4-bit ones too, looked up as they are
  // stored (4096 x 4096 4-bit noise to 300 columns: 8.5 ms against 15.6 ms through the bytes'
  // colours added up, with the indices first unpacked a byte each). Other colour-table pixels
  // add their colours packed in lanes.
  //
  // 16-bit words whose channels have at most 8 bits go into planes of the channels' sums as 8-bit
  // indices do, each channel's bits looked up in a table of its widened values (4096 x 4096 565
  // noise to 300 columns: 13.4 ms against 20.5 ms through their colours spelled). Direct colours
  // and the other bit fields are summed down their columns, where a row's sums are few enough.
  static Summing summingOf(const ImageInfo& image, FittedSize size, std::uint64_t widest) {
    const bool indexed = image.kind == PixelKind::Indexed;
    if (indexed && image.bits == 1 && widest * kRowsPerPart <= UINT32_MAX &&
        (size.columns << image.bits) <= kMostCounts) {
      return planeCountOf(image, size) * planeStride(image) <= kMostPlaneBytes ? Summing::BitPlanes
                                                                               : Summing::SetBits;
    }
    if (indexed && image.bits >= 2 && image.bits <= 8 && indicesAddUpInVectors() &&
        image.width * 3 <= kMostColumnSums) {
      return Summing::IndexPlanes;
    }
    if (indexed) return Summing::PackedColours;
    if (image.kind == PixelKind::Masked) {
      std::array<WordChannel, 3> channels{};
      std::array<unsigned, 3> lanes{};
      const bool converts = !(image.bits == 32 && byteLanes(image.masks, lanes));
      if (image.bits == 16 && converts && ColourMasks(image.masks).widening(channels) &&
          indicesAddUpInVectors() && image.width * 3 <= kMostColumnSums) {
        return Summing::WordPlanes;
      }
    }
    const std::uint64_t stride =
        image.kind == PixelKind::Masked || (image.kind == PixelKind::Direct && image.bits == 32)
            ? 4
            : 3;
    if ((image.kind == PixelKind::Direct || image.kind == PixelKind::Masked) &&
        image.width * stride <= kMostColumnSums) {
      return Summing::ColumnSums;
    }
    return Summing::Colours;
  }

  // A 1-bit picture's bit planes: as many as the rows of a part need.
  static unsigned planeCountOf(const ImageInfo& image, FittedSize size) {
    const std::uint64_t partRows = std::min(kRowsPerPart, (image.rows + size.rows - 1) / size.rows);
    return static_cast<unsigned>(std::bit_width(partRows));
  }
  // A plane's bytes, and 8 more that its counting loads.
  static std::uint64_t planeStride(const ImageInfo& image) { return (image.width + 7) / 8 + 8; }

  void setUpCounts(const ImageInfo& image, FittedSize size) {
    indexBits_ = image.bits;
    counts_.resize(size.columns << image.bits);
    for (std::size_t i = 0; i < palette_.size(); ++i) {
      palette_[i] = {image.palette[i] & 0xFF, (image.palette[i] >> 8) & 0xFF,
                     (image.palette[i] >> 16) & 0xFF};
    }
    if (summing_ != Summing::BitPlanes) return;
    planeCount_ = planeCountOf(image, size);
    planeStride_ = planeStride(image);
    planes_.resize(planeCount_ * planeStride_);
    planeOnes_.resize(size.columns);
  }

  void setUpIndexPlanes(const ImageInfo& image) {
    if (image.bits < 8) packedBits_ = image.bits;
    channelTables_ = std::make_unique<ChannelTables>(channelTablesOf(image.palette));
    columnSums_.resize(image.width * 3);
  }

  // Each index's three channels are added with one add, each channel in 21 bits of a word (8
  // bits: 1.5 times as fast as three adds, 4096 x 4096 noise to 300 columns; counting 256 indices
  // a box was 0.58 times as fast, for the adding up), and smaller ones a byte of them at a time,
  // through the byte's colours added up.
  void setUpPackedColours(const ImageInfo& image, FittedSize size) {
    packedColours_ = std::make_unique<std::array<std::uint64_t, 256>>();
    for (std::size_t i = 0; i < packedColours_->size(); ++i) {
      const std::uint32_t colour = image.palette[i];
      (*packedColours_)[i] = std::uint64_t{colour & 0xFF} |
                             std::uint64_t{(colour >> 8) & 0xFF} << kLane |
                             std::uint64_t{(colour >> 16) & 0xFF} << (2 * kLane);
    }
    if (image.bits < 8) {
      byteColours_ = std::make_unique<std::array<std::uint64_t, 256>>();
      const unsigned bits = image.bits;
      for (unsigned byte = 0; byte < 256; ++byte) {
        std::uint64_t sum = 0;
        for (unsigned at = 0; at < 8; at += bits) {
          sum += (*packedColours_)[(byte >> (8 - bits - at)) & ((1u << bits) - 1)];
        }
        (*byteColours_)[byte] = sum;
      }
    }
    // And stay packed in each box for as many rows as the lanes hold, where that is a row at
    // least: the box's part of a run then costs one add, not three and the lanes' unpacking.
    const std::uint64_t rowsPacked = kLaneMask / 255 / widest_;
    if (rowsPacked > 0) {
      packedSums_.resize(size.columns);
      partRows_ = std::min(kRowsPerPart, rowsPacked);
    }
  }

  // Bit fields whose channels are whole bytes of a 32-bit word are summed as they are stored,
  // like plain 32-bit pixels; others become blue, green and red bytes first, or go into the
  // channels' planes through their widened values.
  void setUpWords(const ImageInfo& image) {
    stride_ = 4;
    convertsWords_ = !(image.bits == 32 && byteLanes(image.masks, lanes_));
    if (convertsWords_) widensWords_ = ColourMasks(image.masks).widening(wordChannels_);
    if (summing_ != Summing::WordPlanes) return;
    const ColourMasks masks(image.masks);
    channelTables_ = std::make_unique<ChannelTables>();
    for (std::uint32_t v = 0; v < 256; ++v) {
      const auto widened = [&](const WordChannel& channel, unsigned byte) {
        const std::uint32_t word = (v << channel.shift) & channel.mask;
        return static_cast<std::uint8_t>(masks(word) >> (8 * byte));
      };
      channelTables_->blue[v] = widened(wordChannels_[0], 0);
      channelTables_->green[v] = widened(wordChannels_[1], 1);
      channelTables_->red[v] = widened(wordChannels_[2], 2);
    }
    columnSums_.resize(image.width * 3);
  }

  // Whether the pixels go into planes of their channels' column sums.
  bool inPlanes() const {
    return summing_ == Summing::IndexPlanes || summing_ == Summing::WordPlanes;
  }
  bool sumsColumns() const { return !columnSums_.empty(); }

  // Where blue, green and red lie in a 32-bit word whose masks are whole bytes; false for other
  // masks (a channel of another width, or none).
  static bool byteLanes(const std::array<std::uint32_t, 3>& masks, std::array<unsigned, 3>& lanes) {
    for (std::size_t k = 0; k < 3; ++k) {
      const std::uint32_t mask = masks[2 - k];  // the masks are red, green, blue
      unsigned lane = 0;
      while (lane < 4 && mask != std::uint32_t{0xFF} << (8 * lane)) ++lane;
      if (lane == 4) return false;
      lanes[k] = lane;
    }
    return true;
  }

  // The box that source column `column` lies in.
  std::uint64_t boxOf(std::uint64_t column) const {
    return static_cast<std::uint64_t>(std::upper_bound(bounds_.begin(), bounds_.end() - 1, column) -
                                      bounds_.begin() - 1);
  }

  // `count` pixels of one colour (0xRRGGBB) from the row's column on. The boxes at the run's two
  // ends take their share at once; those it covers whole only a mark where they start and one
  // after they end, which addUpCovers() turns into each box's sums once a part ends. A run across
  // a score of boxes (a smooth RLE picture's runs are of a few hundred pixels) then costs what one
  // inside a box does.
  // Out of line: inlined, it made the RLE walk's handling of every short run a call of its own
  // (RLE8 of noise fitted: 49 ms against 41 ms).
  [[gnu::noinline]] void addRepeatToBoxes(std::uint32_t colour, std::uint64_t count) {
    if (count == 0) return;
    const std::array<std::uint64_t, 3> channels = {colour & 0xFF, (colour >> 8) & 0xFF,
                                                   (colour >> 16) & 0xFF};
    const std::uint64_t* const bounds = bounds_.data();
    std::uint64_t* const sums = sums_.data();
    const auto add = [&](std::uint64_t box, std::uint64_t n) {
      for (std::size_t c = 0; c < 3; ++c) sums[3 * box + c] += n * channels[c];
    };
    const std::uint64_t column = sourceColumn_;
    const std::uint64_t end = column + count;
    const std::uint64_t first = boxOf(column);
    const std::uint64_t last = boxOf(end - 1);
    if (first == last) {
      add(first, count);
    } else {
      add(first, bounds[first + 1] - column);
      add(last, end - bounds[last]);
      if (first + 1 < last) {
        // The marks wrap in 64 bits, and their running sums come out whole.
        for (std::size_t c = 0; c < 3; ++c) {
          coverMarks_[3 * (first + 1) + c] += channels[c];
          coverMarks_[3 * last + c] -= channels[c];
        }
        covered_ = true;
      }
    }
    // The box it ended in, which forEachBox() moves on from if the run ended at its edge.
    sourceColumn_ = end;
    box_ = last;
    boxEnd_ = bounds[last + 1];
    boxBehind_ = true;
  }

  // The marks of the runs that covered boxes whole: each box's running sum of them is its
  // colours' sums over one row of its columns.
  void addUpCovers() {
    if (!covered_) return;
    std::array<std::uint64_t, 3> running{};
    for (std::uint64_t x = 0; x < size_.columns; ++x) {
      const std::uint64_t width = bounds_[x + 1] - bounds_[x];
      for (std::size_t c = 0; c < 3; ++c) {
        running[c] += coverMarks_[3 * x + c];
        sums_[3 * x + c] += running[c] * width;
      }
    }
    std::fill(coverMarks_.begin(), coverMarks_.end(), 0);
    covered_ = false;
  }

  // The run's pixels k to count - 1, a box's part at a time: add(box, k, end) takes the pixels k
  // to end - 1, which all lie in box `box`.
  template <class Add>
  void forEachBox(std::size_t count, Add add) {
    // In locals: the sums add() stores to might otherwise be these members, to the compiler,
    // which would then store and load them again around each box (a fifth of a smooth RLE8
    // picture's fitting).
    std::uint64_t column = sourceColumn_;
    std::uint64_t box = box_;
    std::uint64_t boxEnd = boxEnd_;
    const std::uint64_t columns = size_.columns;
    const std::uint64_t* const bounds = bounds_.data();
    if (boxBehind_) {
      // After runs into the column sums: moved on from where it was left, as a row crosses each
      // box once.
      while (column >= boxEnd && box + 1 < columns) boxEnd = bounds[++box + 1];
      boxBehind_ = false;
    }
    std::size_t k = 0;
    while (k < count) {
      const std::size_t end =
          static_cast<std::size_t>(std::min<std::uint64_t>(count, k + (boxEnd - column)));
      add(box, k, end);
      column += end - k;
      k = end;
      // Every box has a column at least: the next one starts here, unless the row is done.
      if (column == boxEnd && box + 1 < columns) boxEnd = bounds[++box + 1];
    }
    sourceColumn_ = column;
    box_ = box;
    boxEnd_ = boxEnd;
  }

  // Pixels whose colours (0xRRGGBB) colourAt(k) gives, straight into their boxes' sums: each
  // box's part of the run is added up in locals first.
  template <class ColourAt>
  void addColours(std::size_t count, ColourAt colourAt) {
    forEachBox(count, [&](std::uint64_t box, std::size_t k, std::size_t end) {
      std::uint64_t blue = 0;
      std::uint64_t green = 0;
      std::uint64_t red = 0;
      for (std::size_t j = k; j < end; ++j) {
        const std::uint32_t colour = colourAt(j);
        blue += colour & 0xFF;
        green += (colour >> 8) & 0xFF;
        red += (colour >> 16) & 0xFF;
      }
      std::uint64_t* const sums = &sums_[3 * box];
      sums[0] += blue;
      sums[1] += green;
      sums[2] += red;
    });
  }

  // 1-bit pixels counted in their boxes by the set bits of each box's part of the run.
  void countSetBits(PixelRun<1> run) {
    forEachBox(run.count, [&](std::uint64_t box, std::size_t k, std::size_t end) {
      std::uint32_t* const counts = &counts_[2 * box];
      const auto ones = static_cast<std::uint32_t>(quorvel::countSetBits(run.bytes, k, end));
      counts[1] += ones;
      counts[0] += static_cast<std::uint32_t>(end - k) - ones;
    });
  }

  // A 1-bit run into the bit planes, its bits moved to where its first column lies in a byte,
  // and none past its last.
  void addToPlanes(PixelRun<1> run) {
    const std::size_t shift = sourceColumn_ % 8;
    if (shift == 0) {
      // As the rows' runs start: their whole bytes as they are.
      const std::size_t whole = run.count / 8;
      addBitsToPlanes(planes_.data(), planeCount_, planeStride_, sourceColumn_ / 8, run.bytes,
                      whole);
      if (run.count % 8 != 0) {
        const auto last =
            static_cast<std::uint8_t>(run.bytes[whole] & (0xFF << (8 - run.count % 8)));
        addBitsToPlanes(planes_.data(), planeCount_, planeStride_, sourceColumn_ / 8 + whole, &last,
                        1);
      }
      sourceColumn_ += run.count;
      return;
    }
    const std::size_t bytes = (shift + run.count + 7) / 8;
    std::array<std::uint8_t, kLongestRun / 8 + 2> moved;
    for (std::size_t i = 0; i < bytes; ++i) {
      const unsigned before = i > 0 ? run.bytes[i - 1] : 0u;
      // The run's bytes, and the one after them that may be loaded, hold every bit needed.
      const unsigned here = i < (run.count + 7) / 8 ? run.bytes[i] : 0u;
      moved[i] = static_cast<std::uint8_t>((before << (8 - shift)) | (here >> shift));
    }
    const std::size_t end = (shift + run.count) % 8;
    if (end != 0) moved[bytes - 1] &= static_cast<std::uint8_t>(0xFF << (8 - end));
    addBitsToPlanes(planes_.data(), planeCount_, planeStride_, sourceColumn_ / 8, moved.data(),
                    bytes);
    sourceColumn_ += run.count;
  }

  // The planes' columns from the row's column on are to take `count` pixels; planes left to be
  // overwritten are cleared first.
  void touchPlanes(std::uint64_t count) {
    if (planesStale_) {
      std::fill(columnSums_.begin(), columnSums_.end(), 0);
      planesStale_ = false;
    }
    touchedFrom_ = std::min(touchedFrom_, sourceColumn_);
    touchedTo_ = std::max(touchedTo_, sourceColumn_ + count);
  }

  // 2-, 4- and 8-bit pixels into the column sums. The box the row has reached is moved on only
  // for a run that goes straight into its boxes (forEachBox).
  template <unsigned Bits>
  void addIndices(PixelRun<Bits> run) {
    touchPlanes(run.count);
    if constexpr (Bits == 8) {
      addIndicesToPlanes(&columnSums_[sourceColumn_], bounds_.back(), &run.bytes, 1, run.count,
                         *channelTables_);
    } else {
      addPackedIndicesToPlanes(&columnSums_[sourceColumn_], bounds_.back(), &run.bytes, 1, Bits,
                               run.count, *channelTables_);
    }
    sourceColumn_ += run.count;
    boxBehind_ = true;
  }

  // 8-bit pixels through their packed colours: a run holds at most kLongestRun pixels, whose
  // channels a lane of kLane bits holds the sum of.
  template <unsigned Bits>
  void addPacked(PixelRun<Bits> run) {
    const std::uint64_t* const packed = packedColours_->data();
    forEachBox(run.count, [&](std::uint64_t box, std::size_t k, std::size_t end) {
      // Two sums, so that each add waits on the one before the last.
      std::uint64_t sum = 0;
      std::uint64_t other = 0;
      std::size_t j = k;
      if constexpr (Bits == 8) {
        for (; j + 2 <= end; j += 2) {
          sum += packed[run.bytes[j]];
          other += packed[run.bytes[j + 1]];
        }
      } else {
        // The box's whole bytes through their colours, the pixels at its edges one by one (all
        // of them, were the runs of another depth than the picture said).
        constexpr std::size_t kPerByte = 8 / Bits;
        if (const auto* const table = byteColours_.get()) {
          const std::uint64_t* const byteColours = table->data();
          for (; j < end && j % kPerByte != 0; ++j) sum += packed[run[j]];
          for (; j + 2 * kPerByte <= end; j += 2 * kPerByte) {
            sum += byteColours[run.bytes[j / kPerByte]];
            other += byteColours[run.bytes[j / kPerByte + 1]];
          }
          if (j + kPerByte <= end) {
            sum += byteColours[run.bytes[j / kPerByte]];
            j += kPerByte;
          }
        }
      }
      for (; j < end; ++j) sum += packed[run[j]];
      sum += other;
      if (packedSums_.empty()) {
        addLanes(box, sum);
      } else {
        packedSums_[box] += sum;
      }
    });
  }

  // Packed lanes of blue, green and red into box `box`'s sums.
  void addLanes(std::uint64_t box, std::uint64_t lanes) {
    std::uint64_t* const sums = &sums_[3 * box];
    sums[0] += lanes & kLaneMask;
    sums[1] += (lanes >> kLane) & kLaneMask;
    sums[2] += lanes >> (2 * kLane);
  }

  // The planes' counts of set pixels, and the rest of each box's pixels over `rows` rows, times
  // their colours into the boxes' sums.
  void addUpPlanes(std::uint64_t rows) {
    planeCountsToBoxes(planes_.data(), planeCount_, planeStride_, bounds_.data(), size_.columns,
                       planeOnes_.data());
    // In locals, which the stores to the sums cannot be to the compiler.
    const std::array<std::uint64_t, 3> zeroColour = {palette_[0][0], palette_[0][1],
                                                     palette_[0][2]};
    const std::array<std::uint64_t, 3> oneColour = {palette_[1][0], palette_[1][1], palette_[1][2]};
    const std::uint64_t* const bounds = bounds_.data();
    const std::uint32_t* const planeOnes = planeOnes_.data();
    std::uint64_t* const sums = sums_.data();
    for (std::uint64_t x = 0; x < size_.columns; ++x) {
      const std::uint64_t ones = planeOnes[x];
      const std::uint64_t zeros = (bounds[x + 1] - bounds[x]) * rows - ones;
      for (std::size_t channel = 0; channel < 3; ++channel) {
        sums[3 * x + channel] += ones * oneColour[channel] + zeros * zeroColour[channel];
      }
    }
    std::fill(planes_.begin(), planes_.end(), 0);
    std::fill(planeOnes_.begin(), planeOnes_.end(), 0);
  }

  // The counts so far into the boxes' sums, each index's count times its colour.
  void addUpCounts() {
    if (summing_ != Summing::SetBits) return;
    const std::size_t entries = std::size_t{1} << indexBits_;
    for (std::uint64_t x = 0; x < size_.columns; ++x) {
      std::uint32_t* const counts = &counts_[x << indexBits_];
      std::uint64_t blue = 0;
      std::uint64_t green = 0;
      std::uint64_t red = 0;
      for (std::size_t e = 0; e < entries; ++e) {
        blue += std::uint64_t{counts[e]} * palette_[e][0];
        green += std::uint64_t{counts[e]} * palette_[e][1];
        red += std::uint64_t{counts[e]} * palette_[e][2];
      }
      std::uint64_t* const sums = &sums_[3 * x];
      sums[0] += blue;
      sums[1] += green;
      sums[2] += red;
    }
    std::fill(counts_.begin(), counts_.end(), 0);
  }

  // 16-bit column sums: half the memory traffic of 32-bit ones, and twice the bytes a vector adds.
  static constexpr std::uint64_t kRowsPerPart = kMostRowsInPlanes;
  // The most column sums kept, 4 MiB of them: a row of a 24-bit picture 699,050 pixels wide.
  static constexpr std::uint64_t kMostColumnSums = std::uint64_t{2} * 1024 * 1024;
  static constexpr unsigned kLane = 21;
  static constexpr std::uint64_t kLaneMask = (std::uint64_t{1} << kLane) - 1;
  static_assert(kLongestRun * 255 <= kLaneMask);
  // The most index counts kept, 1 MiB of them: 16384 boxes of a 4-bit picture.
  static constexpr std::uint64_t kMostCounts = std::uint64_t{1} << 18;
  // The most bytes of bit planes, as many as of column sums.
  static constexpr std::uint64_t kMostPlaneBytes = 2 * kMostColumnSums;
  // The run of one index from which on it goes straight into the boxes when 8-bit pixels go into
  // column sums (ImageMagick's RLE8 of noise fitted to 300 columns: 44.1 ms, against 49.8 ms with
  // every such run into the boxes and 44.0 ms before the column sums).
  static constexpr std::size_t kLongestRepeatInPlanes = 64;

  // The column sums (or index counts) so far go into the numbers' boxes, and are cleared in one
  // go.
  void addUpColumns() {
    addUpCovers();
    if (summing_ == Summing::BitPlanes && rowsSummed_ > 0) addUpPlanes(rowsSummed_);
    const std::uint64_t rows = rowsSummed_;
    rowsSummed_ = 0;
    addUpCounts();
    for (std::uint64_t x = 0; x < packedSums_.size(); ++x) {
      addLanes(x, packedSums_[x]);
      packedSums_[x] = 0;
    }
    if (!sumsColumns()) return;
    if (inPlanes()) {
      // Only the boxes of the columns the planes took pixels in: runs of one index that go
      // straight into the boxes, as most of a smooth RLE picture's do, leave the rest at zero.
      if (touchedFrom_ < touchedTo_) {
        const std::uint64_t first = boxOf(touchedFrom_);
        const std::uint64_t end = boxOf(touchedTo_ - 1) + 1;
        const std::uint64_t width = bounds_.back();
        addPlanesToBoxes(columnSums_.data(), width, &bounds_[first], end - first, &sums_[3 * first],
                         rows);
        if (touchedFrom_ == 0 && touchedTo_ == width) {
          // Whole rows, as most pictures' are, then overwrite them; anything else clears them.
          planesStale_ = true;
        } else {
          for (std::uint64_t c = 0; c < 3; ++c) {
            std::fill(&columnSums_[c * width + bounds_[first]],
                      &columnSums_[c * width + bounds_[end]], 0);
          }
        }
      }
      touchedFrom_ = UINT64_MAX;
      touchedTo_ = 0;
      return;
    }
    addColumnsToBoxes(columnSums_.data(), static_cast<unsigned>(stride_), lanes_, bounds_.data(),
                      size_.columns, sums_.data());
    std::fill(columnSums_.begin(), columnSums_.end(), 0);
  }

  // The means of the band that ends here become one row downstream.
  bool emitBand() {
    if (band_ == size_.rows) return true;
    addUpColumns();
    const std::uint64_t top = band_ * sourceRows_ / size_.rows;
    if (!downstream_.beginRow()) return false;
    // In locals: the bytes stored might otherwise be the members themselves, to the compiler.
    const std::uint64_t rows = bandEnd_ - top;
    const std::uint64_t* const bounds = bounds_.data();
    const std::uint64_t* const sums = sums_.data();
    std::uint8_t* const row = row_.data();
    const bool divided = boxMeansInVectors(sums, bounds, size_.columns, rows, widest_, row);
    for (std::uint64_t x = 0; !divided && x < size_.columns; ++x) {
      const std::uint64_t count = (bounds[x + 1] - bounds[x]) * rows;
      const Divider::By divide = divider_.by(count);
      // Stored as a 24-bit pixel: blue, green, red; rounded half up.
      for (std::uint64_t channel = 0; channel < 3; ++channel) {
        row[3 * x + channel] = static_cast<std::uint8_t>(divide(sums[3 * x + channel] + count / 2));
      }
    }
    for (std::uint64_t x = 0; x < size_.columns; x += kLongestRun) {
      const auto count =
          static_cast<std::size_t>(std::min<std::uint64_t>(size_.columns - x, kLongestRun));
      downstream_.putRun(PixelRun<24>{&row_[3 * x], count});
    }
    std::fill(sums_.begin(), sums_.end(), 0);
    ++band_;
    bandEnd_ = (band_ + 1) * sourceRows_ / size_.rows;
    return true;
  }

  Downstream& downstream_;
  PixelRule rule_;
  Summing summing_ = Summing::Colours;
  unsigned indexBits_ = 0;             // the depth whose indices are counted, or 0
  std::vector<std::uint32_t> counts_;  // each box's count of each index in the part so far
  unsigned planeCount_ = 0;            // of a 1-bit picture counted in bit planes, or 0
  std::uint64_t planeStride_ = 0;
  std::vector<std::uint8_t> planes_;      // each source column's count of index 1 in the part
  std::vector<std::uint32_t> planeOnes_;  // each box's share of them
  std::array<std::array<std::uint32_t, 3>, 16> palette_{};  // blue, green, red of each index
  // Of a colour-table picture summed in columns: its colour table by channel.
  std::unique_ptr<ChannelTables> channelTables_;
  // (Of 16-bit bit fields summed so, each channel's widened values.)
  // Of a 2- or 4-bit one summed so, its depth.
  unsigned packedBits_ = 0;
  // Of a colour-table picture: each index's blue, green and red in three lanes of kLane bits.
  std::unique_ptr<std::array<std::uint64_t, 256>> packedColours_;
  // Of a 2- or 4-bit picture: the lanes of each byte's pixels added up.
  std::unique_ptr<std::array<std::uint64_t, 256>> byteColours_;
  std::vector<std::uint64_t> packedSums_;  // each box's lanes so far, when they hold a part
  std::uint64_t partRows_ = kRowsPerPart;  // rows added up before the sums take them
  std::uint64_t stride_;  // column sums a source pixel has: its stored bytes, or three
  std::array<unsigned, 3> lanes_{0, 1, 2};  // which of a pixel's sums are blue, green and red
  bool convertsWords_ = false;              // bit fields summed as their colours' bytes
  bool widensWords_ = false;                // by spellWords(), through wordChannels_
  std::array<WordChannel, 3> wordChannels_{};
  std::vector<std::uint32_t> words_;  // a run's colours, stored as blue, green, red and 0
  std::uint64_t sourceRows_;
  FittedSize size_;
  std::vector<std::uint64_t> bounds_;  // source column where each number's box starts
  std::uint64_t widest_ = 0;           // columns of the widest box
  // Each source column's bytes over some rows, and one more that the lanes may load.
  std::vector<std::uint16_t> columnSums_;
  std::vector<std::uint64_t> sums_;  // blue, green, red of each number of the band
  // Where runs that cover boxes whole start (their colours) and end (less them), by box.
  std::vector<std::uint64_t> coverMarks_;
  bool covered_ = false;           // any such marks since they were last added up
  std::vector<std::uint8_t> row_;  // the band's colours as stored pixels, and slack
  Divider divider_;
  std::uint64_t band_ = 0;     // the number row being summed
  std::uint64_t bandEnd_ = 0;  // the source row where it ends
  std::uint64_t sourceRow_ = 0;
  std::uint64_t rowsSummed_ = 0;  // rows in columnSums_
  std::uint64_t sourceColumn_ = 0;
  std::uint64_t box_ = 0;     // the number whose box the next pixel of the row is in
  std::uint64_t boxEnd_ = 0;  // the source column where that box ends
  bool boxBehind_ = false;    // box_ not moved on with the column sums' runs
  // The columns of the channels' planes that took pixels since they were last added up.
  std::uint64_t touchedFrom_ = UINT64_MAX;
  std::uint64_t touchedTo_ = 0;
  // The planes hold sums the boxes have taken already, to be overwritten or cleared.
  bool planesStale_ = false;
};

}  // namespace quorvel
