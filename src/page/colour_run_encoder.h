// The page body: each pixel becomes its value's last decimal digit plus the widening offset, and
// a font tag is written only where the pixel value changes.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "page/number_texts.h"
#include "page/page_writer.h"
#include "pixels/image_info.h"
#include "pixels/pixel_rule.h"
#include "pixels/pixel_run.h"

namespace quorvel {

// A colour's tag: this, the colour's six lower-case hex digits and '>'.
inline constexpr std::string_view kColourTag = "</font><font color=";
inline constexpr std::string_view kHexDigits = "0123456789abcdef";

// The hot path of the whole program: every pixel costs a few fixed-size copies straight into the
// page buffer. Colour-table pictures take no branch on the picture's content (whether a pixel
// opens a run only picks which ready text is copied), since an index that flips at random, as in
// 1-bit dithering, would mispredict half the time; nor do direct colours where most change
// (see putRuns).
class ColourRunEncoder {
  static constexpr std::size_t kTagLength = kColourTag.size();
  static constexpr std::size_t kOpenLength = kTagLength + 7;  // and "rrggbb>"
  static constexpr std::size_t kNumberSlot = NumberTexts::kSlot;
  static constexpr std::size_t kMaxPixelText = kOpenLength + kNumberSlot;

 public:
  // `image` describes the runs to come; an indexed one's palette must outlive the encoder.
  ColourRunEncoder(PageWriter& page, const ImageInfo& image, std::int32_t digitOffset);

  // False once the page cannot be written: the rest of the picture is not worth reading.
  bool beginRow() {
    page_.put("<br>\r\n");
    return !page_.failed();
  }
  template <unsigned Bits>
  void putRun(PixelRun<Bits> run);
  template <unsigned Bytes>
  void putRun(MaskedRun<Bytes> run);
  // A tag opens where the number or the shown colour changes.
  void putRun(ShownRun run);
  // The most page text one call asks the page buffer for.
  static constexpr std::size_t kLargestText = kLongestRun * kMaxPixelText;

 private:
  // Ready texts of a colour-table index: [0, 32) its tag and number, [32, 64) the number alone.
  // Numbers of up to 6 characters fit, which covers both settings the program has.
  static constexpr std::size_t kReadySlot = 32;
  static constexpr std::size_t kReadyNumberLength = kReadySlot - kOpenLength;
  // 1-bit pictures go four pixels at a time: the text of each pattern of four after each colour.
  static constexpr std::size_t kGroupSlot = 4 * kReadySlot;

  // Six lower-case hex digits of the colour's low 24 bits and the closing '>', as the bytes that
  // go to the page (an eighth byte after them is overwritten by the number). Only the low 24 bits
  // are a colour: a 32-bit pixel's fourth byte, or a colour-table entry's reserved byte, would
  // make a browser read the tag as another colour.
  static std::uint64_t colourHex(std::uint32_t colour) {
    std::uint64_t text = static_cast<std::uint64_t>(kHexTriples[(colour >> 12) & 0xFFF]) |
                         static_cast<std::uint64_t>(kHexTriples[colour & 0xFFF]) << 24 |
                         std::uint64_t{'>'} << 48;
    if constexpr (std::endian::native == std::endian::big) text = __builtin_bswap64(text);
    return text;
  }

  // kHexTriples[n] is the three hex digits of the 12-bit number n, the first in the low byte: the
  // page's order once stored little-endian. Two lookups make a colour's six digits; the table
  // (16 KiB) stays in the first-level cache.
  static constexpr std::array<std::uint32_t, 4096> kHexTriples = [] {
    std::array<std::uint32_t, 4096> triples{};
    for (std::uint32_t n = 0; n < triples.size(); ++n) {
      triples[n] = static_cast<std::uint32_t>(kHexDigits[n >> 8]) |
                   static_cast<std::uint32_t>(kHexDigits[(n >> 4) & 0xF]) << 8 |
                   static_cast<std::uint32_t>(kHexDigits[n & 0xF]) << 16;
    }
    return triples;
  }();

  // A colour's opening tag at `out` (and the eighth byte of its hex text after it, which the
  // number overwrites); returns where the number goes. Inline in every loop, where a call took
  // two fifths of a noise page's time.
  [[gnu::always_inline]] static char* putTag(char* out, std::uint32_t colour) {
    const std::uint64_t hex = colourHex(colour);
    std::memcpy(out, kColourTag.data(), kTagLength);
    std::memcpy(out + kTagLength, &hex, sizeof hex);
    return out + kOpenLength;
  }

  // The loops below keep their state in locals: the byte stores may alias anything, and would
  // otherwise make every member be read again after each of them.

  // Where a pixel's colour comes from: the palette, the value itself (its low 24 bits), or the
  // bit-field masks.
  enum class Colour : std::uint8_t { Indexed, Direct, Masked };

  // Tags written where the value changes. NumberLength is the numbers' one length, or 0 to look
  // each one up. Pixels is a PixelRun or a MaskedRun.
  //
  //
  // With Unbranched, a direct colour's tag is written at every pixel and kept only where the
  // colour changes (the next text overwrites it otherwise): where most pixels change colour, as
  // in a photo's grain, a branch on it mispredicts at the few that do not (13% of the branches
  // of a smooth photo's page). Where most repeat, as in flat areas and gradients, the branch is
  // cheaper than the tags written for nothing.
  template <std::size_t NumberLength, Colour From, bool Unbranched, class Pixels>
  char* putRuns(char* out, std::size_t count, const Pixels& pixels, PixelValue& run) const {
    static_assert(!Unbranched || From == Colour::Direct, "the value is the tag's colour");
    const PixelRule rule = rule_;
    PixelValue previous = run;
    for (std::size_t i = 0; i < count; ++i) {
      const PixelValue value = pixels[i];
      if constexpr (Unbranched) {
        putTag(out, value);
        out += value != previous ? kOpenLength : 0;
      } else if (value != previous) {
        out = putTag(out, rule.colourOf(pixels, i, value));
      }
      const unsigned digit = value % 10;
      std::memcpy(out, numbers_.text[digit].data(), kNumberSlot);
      out += NumberLength != 0 ? NumberLength : numbers_.length[digit];
      previous = value;
    }
    run = previous;
    return out;
  }

  // Colour-table pictures: one of the index's two ready texts.
  template <class Pixels>
  char* putReady(char* out, std::size_t count, const Pixels& pixels, PixelValue& run) const {
    PixelValue previous = run;
    for (std::size_t i = 0; i < count; ++i) {
      const PixelValue value = pixels[i] & 0xFF;
      const std::size_t same = value == previous;
      std::memcpy(out, readyTexts_[value].data() + same * kReadySlot, kReadySlot);
      out += readyLengths_[value][same];
      previous = value;
    }
    run = previous;
    return out;
  }

  // Every run of `count` pixels starts here: the page's room for its text, and in `value` the
  // value of the run so far. The first pixel always opens a run of its own: the head's colour-0
  // font is not the colour of index 0 in a colour table.
  char* openRun(PixelValue first, std::size_t count, PixelValue& value) {
    if (!runOpen_) {
      runValue_ = ~first;
      runOpen_ = true;
    }
    value = runValue_;
    return page_.room(count * kMaxPixelText);
  }
  // And ends here, its text written up to `end`.
  void closeRun(char* end, PixelValue value) {
    runValue_ = value;
    page_.commit(end);
  }

  // Direct and masked colours, with the numbers' one length where they have one; direct ones
  // without a branch on a change of colour where most pixels of the run before changed it, but
  // not nearly all, as the length of its text tells.
  template <Colour From, class Pixels>
  char* putDirect(char* out, const Pixels& pixels, PixelValue& value) {
    const std::size_t length = numbers_.oneLength;
    if constexpr (From == Colour::Direct) {
      if (length == 1 || length == 2) {
        char* const start = out;
        out = unbranched_ ? putDirect<From, true>(out, pixels, value)
                          : putDirect<From, false>(out, pixels, value);
        const auto changes =
            (static_cast<std::size_t>(out - start) - pixels.count * length) / kOpenLength;
        // Where nearly every pixel changes colour, as in noise, the branch is taken throughout
        // and costs less than the tags' dependence on each other's lengths.
        unbranched_ = 2 * changes > pixels.count && 16 * (pixels.count - changes) >= pixels.count;
        return out;
      }
    }
    return putDirect<From, false>(out, pixels, value);
  }
  template <Colour From, bool Unbranched, class Pixels>
  char* putDirect(char* out, const Pixels& pixels, PixelValue& value) const {
    if (numbers_.oneLength == 1) {
      return putRuns<1, From, Unbranched>(out, pixels.count, pixels, value);
    }
    if (numbers_.oneLength == 2) {
      return putRuns<2, From, Unbranched>(out, pixels.count, pixels, value);
    }
    return putRuns<0, From, Unbranched>(out, pixels.count, pixels, value);
  }

  // Direct colours where the processor permutes vectors of bytes and the numbers have one length
  // of one or two characters: two pixels' whole texts put together in one register and stored in
  // one go, a tag only where the value changes. Their stores, not their work, bound the other
  // loops: four a pixel, where this has one for two.
  char* putDirectInVectors(char* out, const std::uint8_t* bytes, std::size_t count,
                           unsigned bytesPerPixel, PixelValue& run);

  // 1-bit pictures: the ready texts of four pixels at once, for the whole bytes of count pixels
  // (the caller writes the rest).
  char* putGroups(char* out, std::size_t count, const std::uint8_t* bytes, PixelValue& run) const {
    PixelValue previous = run & 1;
    for (std::size_t b = 0; b < count / 8; ++b) {
      const unsigned high = bytes[b] >> 4;
      const unsigned low = bytes[b] & 0xF;
      std::memcpy(out, groupTexts_[previous][high].data(), kGroupSlot);
      out += groupLengths_[previous][high];
      previous = high & 1;
      std::memcpy(out, groupTexts_[previous][low].data(), kGroupSlot);
      out += groupLengths_[previous][low];
      previous = low & 1;
    }
    run = previous;
    return out;
  }

  PageWriter& page_;
  PixelValue runValue_ = 0;
  bool runOpen_ = false;
  std::uint64_t runShown_ = 0;  // a ShownRun's number and colour, together
  bool unbranched_ = false;     // direct colours' next run through putRuns<..., true>
  bool ready_ = false;          // a colour-table picture whose texts are in readyTexts_
  bool grouped_ = false;        // a 1-bit picture whose texts are in groupTexts_ too
  bool inVectors_ = false;      // direct colours through putDirectInVectors
  // The characters putDirectInVectors looks up: the hex digits, then from 16 on the first
  // character of the numbers of each last digit, and from 32 on their second.
  alignas(64) std::array<char, 64> characters_{};
  NumberTexts numbers_;
  PixelRule rule_;
  alignas(64) std::array<std::array<char, 2 * kReadySlot>, 256> readyTexts_{};
  std::array<std::array<std::uint8_t, 2>, 256> readyLengths_{};  // of each of the two texts
  // [run colour][four pixels, the first in the high bit]
  alignas(64) std::array<std::array<std::array<char, kGroupSlot>, 16>, 2> groupTexts_{};
  std::array<std::array<std::uint8_t, 16>, 2> groupLengths_{};
};

template <unsigned Bits>
void ColourRunEncoder::putRun(PixelRun<Bits> run) {
  if (run.count == 0) return;
  PixelValue value = 0;
  char* out = openRun(run[0], run.count, value);
  if constexpr (Bits == 1) {
    if (grouped_) {
      // Whole bytes by groups, then the pixels of a last partial byte one by one.
      const std::size_t whole = run.count / 8;
      out = putGroups(out, run.count, run.bytes, value);
      out = putReady(out, run.count % 8, PixelRun<1>{run.bytes + whole, run.count % 8}, value);
      closeRun(out, value);
      return;
    }
  }
  if constexpr (Bits <= 8) {
    out = ready_ ? putReady(out, run.count, run, value)
                 : putRuns<0, Colour::Indexed, false>(out, run.count, run, value);
  } else {
    out = inVectors_ ? putDirectInVectors(out, run.bytes, run.count, Bits / 8, value)
                     : putDirect<Colour::Direct>(out, run, value);
  }
  closeRun(out, value);
}

template <unsigned Bytes>
void ColourRunEncoder::putRun(MaskedRun<Bytes> run) {
  if (run.count == 0) return;
  PixelValue value = 0;
  char* out = openRun(run[0], run.count, value);
  out = putDirect<Colour::Masked>(out, run, value);
  closeRun(out, value);
}

static_assert(PixelSink<ColourRunEncoder>);

}  // namespace quorvel
