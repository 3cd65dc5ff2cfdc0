// What the row walk hands on: each stretch of a stored row as one small typed view over the
// reader's buffer. A sink takes every depth's run and decides, per depth and at compile time,
// how to go through it.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>

#include "bmp/bit_fields.h"
#include "bmp/byte_reader.h"

namespace quorvel {

// One pixel as the format stores it: a colour-table index for depths of 8 or less, 0xRRGGBB for
// 24-bit pictures, the whole stored word for 32-bit ones.
using PixelValue = std::uint32_t;

// The depths a run can have, which are the depths the row walk draws.
inline constexpr bool isRunDepth(int bits) {
  return bits == 1 || bits == 2 || bits == 4 || bits == 8 || bits == 24 || bits == 32;
}

// The most pixels one run holds.
inline constexpr std::size_t kLongestRun = 1024;

// `count` pixels of `Bits` bits, left to right, starting in the first byte of `bytes` (in its
// high bits when several pixels share a byte). The bytes are the reader's and live until the
// sink returns; a run never holds more than kLongestRun pixels, and never crosses a row's end.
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
      // One load of four bytes; past the last buffered pixel the fourth is the reader's slack.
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

// beginRow() before each row, top row first; then the row's pixels as runs, left to right. A
// sink that returns false from beginRow() wants no more rows (its own output failed, say).
template <class Sink>
concept PixelSink = requires(Sink& sink, PixelRun<1> r1, PixelRun<2> r2, PixelRun<4> r4,
                             PixelRun<8> r8, PixelRun<24> r24, PixelRun<32> r32, MaskedRun<2> m2,
                             MaskedRun<4> m4) {
  { sink.beginRow() } -> std::convertible_to<bool>;
  sink.putRun(r1);
  sink.putRun(r2);
  sink.putRun(r4);
  sink.putRun(r8);
  sink.putRun(r24);
  sink.putRun(r32);
  sink.putRun(m2);
  sink.putRun(m4);
};

}  // namespace quorvel
