// The pixel protocol: what a decoder hands on, each stretch of a row as one small typed view over
// its buffer. A sink takes every kind of run and decides, per kind and at compile time, how to go
// through it.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>

#include "core/little_endian.h"
#include "pixels/colour_masks.h"

namespace quorvel {

// One pixel's number: a colour-table index for depths of 8 or less, 0xRRGGBB for 24-bit pixels,
// the whole stored word for 32-bit ones.
using PixelValue = std::uint32_t;

// The depths a run can have, which are the depths the row walk draws.
inline constexpr bool isRunDepth(int bits) {
  return bits == 1 || bits == 2 || bits == 4 || bits == 8 || bits == 24 || bits == 32;
}

// The most pixels one run holds.
inline constexpr std::size_t kLongestRun = 1024;

// `count` pixels of `Bits` bits, left to right, starting in the first byte of `bytes` (in its
// high bits when several pixels share a byte). The bytes are the decoder's and live until the
// sink returns; a run never holds more than kLongestRun pixels, and never crosses a row's end.
// A 24-bit pixel is blue, green, red, the one channel order of direct runs (a decoder whose
// library gives red first swaps them once, as it hands the row on), and a 32-bit pixel is those
// three and a fourth byte that is no colour. At least one byte after the run can be loaded.
template <unsigned Bits>
struct PixelRun {
  static_assert(isRunDepth(Bits));

  const std::uint8_t* bytes = nullptr;
  std::size_t count = 0;

  PixelValue operator[](std::size_t i) const {
    if constexpr (Bits < 8) {
      constexpr unsigned kPerByte = 8 / Bits;
      return (bytes[i / kPerByte] >> (8 - Bits * (i % kPerByte + 1))) & ((1u << Bits) - 1);
    } else if constexpr (Bits == 8) {
      return bytes[i];
    } else if constexpr (Bits == 24) {
      // One load of four bytes; past the last pixel the fourth is the decoder's slack.
      return le32(bytes + 3 * i) & 0xFFFFFF;
    } else {
      return le32(bytes + 4 * i);
    }
  }
};

// `count` stored 16- or 32-bit words of a bit-field picture. A pixel's value is its word, as for
// plain 32-bit pictures; its colour, 0xRRGGBB, is what the masks make of it.
template <unsigned Bytes>
struct MaskedRun {
  static_assert(Bytes == 2 || Bytes == 4);

  const std::uint8_t* bytes = nullptr;
  std::size_t count = 0;
  const ColourMasks* masks = nullptr;

  PixelValue operator[](std::size_t i) const {
    if constexpr (Bytes == 2) {
      return le16(bytes + 2 * i);
    } else {
      return le32(bytes + 4 * i);
    }
  }
  std::uint32_t colourOf(PixelValue value) const { return (*masks)(value); }
};

// Pixels whose number and shown colour are given apart, as pairs: the number (a colour-table
// index, a grey sample of up to 16 bits, or 0xRRGGBB), then the colour the page shows for it,
// 0xRRGGBB, already composited over the page's background where the picture has alpha.
struct ShownRun {
  const std::uint32_t* pairs = nullptr;
  std::size_t count = 0;

  PixelValue operator[](std::size_t i) const { return pairs[2 * i]; }
  std::uint32_t colourAt(std::size_t i) const { return pairs[2 * i + 1]; }
};

// `count` pixels that are all colour-table index `value`: an encoded run of a compressed picture,
// handed on whole to a sink that takes it (a RepeatSink, see below), and spelled out as a
// PixelRun<8> to any other. Like any run it holds at most kLongestRun pixels and never crosses a
// row's end.
struct RepeatRun {
  PixelValue value = 0;
  std::size_t count = 0;
};

// beginRow() before each row, top row first; then the row's pixels as runs, left to right. A
// sink that returns false from beginRow() wants no more rows (its own output failed, say).
// Where a picture's rows are direct colours, a decoder may also hand several whole rows at once to
// a RowBlockSink (see below).
template <class Sink>
concept PixelSink = requires(Sink& sink, PixelRun<1> r1, PixelRun<2> r2, PixelRun<4> r4,
                             PixelRun<8> r8, PixelRun<24> r24, PixelRun<32> r32, MaskedRun<2> m2,
                             MaskedRun<4> m4, ShownRun shown) {
  { sink.beginRow() } -> std::convertible_to<bool>;
  sink.putRun(r1);
  sink.putRun(r2);
  sink.putRun(r4);
  sink.putRun(r8);
  sink.putRun(r24);
  sink.putRun(r32);
  sink.putRun(m2);
  sink.putRun(m4);
  sink.putRun(shown);
};

// A sink that may also take whole rows of 24- or 32-bit direct colours (or 32-bit bit fields)
// straight from the decoder's buffer, where takesWholeRows() says so for the picture it was made
// for: putRows(rows, n) with pointers to the pixel bytes of the next n rows (at most
// kMostRowsAtOnce, top row first). It returns false, as beginRow() does, when the sink wants no
// more. A decoder that cannot hand a row over whole gives it as beginRow() and runs instead.
inline constexpr std::size_t kMostRowsAtOnce = 64;

template <class Sink>
concept RowBlockSink = PixelSink<Sink> &&
    requires(Sink& sink, const std::uint8_t* const* rows, std::size_t n) {
  { sink.takesWholeRows() } -> std::convertible_to<bool>;
  { sink.putRows(rows, n) } -> std::convertible_to<bool>;
};

// A sink whose work for a run of one index is one step, not one a pixel.
template <class Sink>
concept RepeatSink = PixelSink<Sink> && requires(Sink& sink, RepeatRun run) {
  sink.putRun(run);
};

}  // namespace quorvel
