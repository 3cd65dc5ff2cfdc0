/*
 * Turns a row of a fully decoded picture into the form heldForm() picks for it. Plain 8-bit grey
 * rows are handed on in place, three-channel rows become blue, green, red bytes, and the rest
 * become word pairs whose colour is already laid over the background. greyPalette() supplies the
 * colours that the first case leaves out.
 */
#include "pixels/held_picture.h"

#include <cstring>

#include "pixels/shown_colour.h"

namespace quorvel {

std::uint32_t heldSample(const std::uint8_t* row, std::size_t i, unsigned bits) {
  if (bits <= 8) return row[i];
  std::uint16_t v = 0;
  // Copied rather than cast, since nothing here promises that the row is aligned for 16-bit loads.
  std::memcpy(&v, row + 2 * i, sizeof v);
  return v;
}

RowForm heldForm(const HeldSamples& samples) {
  if (samples.channels == 1 && samples.bits == 8) return RowForm::Index8;
  if (samples.channels == 3) return RowForm::Bgr24;
  return RowForm::Shown;
}

void greyPalette(const ColourTransform& colour, ImageInfo& image) {
  for (std::uint32_t v = 0; v < 256; ++v) {
    image.palette[v] = colour.grey(v);
  }
}

void heldRow(const HeldSamples& samples, std::uint64_t y, std::uint64_t width,
             const ColourTransform& colour, std::uint32_t background, RowBuffer& out,
             const std::uint8_t*& row) {
  const std::uint8_t* in = samples.data + y * samples.stride;
  const RowForm form = heldForm(samples);
  if (form == RowForm::Index8) {
    // Points into samples.data, so this row lasts only as long as those samples, and out stays
    // untouched.
    row = in;
    return;
  }
  // Sized before its address is taken, since resizing may move the buffer.
  out.resize(rowBytes(form, width));
  row = out.bytes();
  const unsigned bits = samples.bits;
  const unsigned channels = samples.channels;
  const auto eight = [&](std::uint32_t v) { return eightBitSample(v, bits); };
  if (form == RowForm::Bgr24) {
    std::uint8_t* bgr = out.bytes();
    for (std::uint64_t x = 0; x < width; ++x) {
      for (unsigned c = 0; c < 3; ++c) {
        // Channel c goes to byte 2 - c of its pixel: for x = 4, red lands at byte 14 and blue at
        // byte 12.
        bgr[3 * x + 2 - c] = static_cast<std::uint8_t>(eight(heldSample(in, 3 * x + c, bits)));
      }
    }
    colour.bgr(bgr, width);
    return;
  }
  std::uint32_t* pairs = out.words();
  const bool greys = channels <= 2;
  for (std::uint64_t x = 0; x < width; ++x) {
    const std::size_t at = channels * x;
    if (greys) {
      const std::uint32_t v = heldSample(in, at, bits);
      pairs[2 * x] = v;
      const std::uint32_t level = eight(v);
      const std::uint32_t shown = colour.grey(level);
      const std::uint32_t alpha = channels == 2 ? eight(heldSample(in, at + 1, bits)) : 255;
      pairs[2 * x + 1] = samples.premultiplied ? overPremultiplied(shown, alpha, background)
                                               : composite(shown, alpha, background);
      continue;
    }
    pairs[2 * x] = rgb(eight(heldSample(in, at, bits)), eight(heldSample(in, at + 1, bits)),
                       eight(heldSample(in, at + 2, bits)));
    // The alpha waits in the colour's slot; the last loop reads it there before writing the
    // composited colour over it.
    pairs[2 * x + 1] = eight(heldSample(in, at + 3, bits));
  }
  if (greys) return;
  // The colours made sRGB all at once, then laid over the page.
  colour.words(pairs, width, 2);
  for (std::uint64_t x = 0; x < width; ++x) {
    pairs[2 * x + 1] = samples.premultiplied
                           ? overPremultiplied(pairs[2 * x], pairs[2 * x + 1], background)
                           : composite(pairs[2 * x], pairs[2 * x + 1], background);
  }
}

}  // namespace quorvel
