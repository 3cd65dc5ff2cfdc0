// A picture its library decodes whole, into interleaved samples of 8 or 16 bits (host order): the
// rows handed on from it in the page's forms, its colours through the file's profile, its alpha
// laid over the page.
#pragma once

#include <cstddef>
#include <cstdint>

#include "pixels/colour_profile.h"
#include "pixels/picture_reader.h"

namespace quorvel {

struct HeldSamples {
  const std::uint8_t* data = nullptr;
  std::size_t stride = 0;  // bytes from a row to the next
  unsigned channels = 3;   // 1 grey, 3 red, green, blue; 4 with alpha; 2 grey with alpha
  unsigned bits = 8;       // of a sample: 8, or up to 16 in two bytes
  bool premultiplied = false;
};

// Sample `i` of a row of samples of `bits` (8, or up to 16 in two bytes, host order).
std::uint32_t heldSample(const std::uint8_t* row, std::size_t i, unsigned bits);

// The form its rows come in: a grey picture of 8 bits as its samples (their colours in the
// palette), one of RGB without alpha as blue, green, red, every other as (number, colour) pairs.
RowForm heldForm(const HeldSamples& samples);

// A grey picture's palette of 8-bit samples: each level's colour through `colour`.
void greyPalette(const ColourTransform& colour, ImageInfo& image);

// Row `y` of `width` pixels as heldForm() says, into `out` (which it sizes), or `row` pointed at
// the samples themselves where they are already in that form. A colour's number is its 8-bit
// colour, made sRGB by `colour`; a grey sample's number is the sample.
void heldRow(const HeldSamples& samples, std::uint64_t y, std::uint64_t width,
             const ColourTransform& colour, std::uint32_t background, RowBuffer& out,
             const std::uint8_t*& row);

}  // namespace quorvel
