#include "page/colour_run_encoder.h"

#include <algorithm>
#include <charconv>

namespace quorvel {

ColourRunEncoder::ColourRunEncoder(PageWriter& page, const BmpPicture& picture,
                                   std::int32_t digitOffset)
    : page_(page), indexed_(picture.bitsPerPixel <= 8) {
  for (int digit = 0; digit < 10; ++digit) {
    char* first = numbers_[digit].data();
    const auto result =
        std::to_chars(first, first + kNumberSlot, std::int64_t{digit} + digitOffset);
    numberLengths_[digit] = static_cast<std::size_t>(result.ptr - first);
  }
  // 0-9 and 10-19, the two settings the program has, are numbers of one length each.
  if (std::all_of(numberLengths_.begin(), numberLengths_.end(),
                  [&](std::size_t length) { return length == numberLengths_[0]; })) {
    numberLength_ = numberLengths_[0];
  }
  if (!indexed_) return;
  for (unsigned index = 0; index < indexTexts_.size(); ++index) {
    IndexText& entry = indexTexts_[index];
    const std::uint64_t hex = colourHex(picture.palette[index]);
    const auto& number = numbers_[index % 10];
    std::memcpy(entry.text, "</font><font color=", kTagLength);
    std::memcpy(entry.text + kTagLength, &hex, sizeof hex);
    std::memcpy(entry.text + kOpenLength, number.data(), kNumberSlot);
    std::memcpy(entry.text + kTextSlot, number.data(), kNumberSlot);
    entry.length[1] = static_cast<std::uint8_t>(numberLengths_[index % 10]);
    entry.length[0] = static_cast<std::uint8_t>(kOpenLength + entry.length[1]);
  }
}

void ColourRunEncoder::putPixels(const PixelValue* values, std::size_t count) {
  if (count == 0) return;
  // The first pixel always opens a run of its own: the head's colour-0 font is not the colour of
  // index 0 in a colour table.
  if (!runOpen_) {
    runValue_ = ~values[0];
    runOpen_ = true;
  }
  PixelValue run = runValue_;
  char* out = page_.room(count * kMaxPixelText);
  if (indexed_) {
    // Copies of 32 bytes hold a tag and a number of up to 6 characters.
    out = numberLength_ != 0 && numberLength_ <= 6 ? putIndexed<32>(out, values, count, run)
                                                   : putIndexed<kTextSlot>(out, values, count, run);
  } else if (numberLength_ == 1) {
    out = putDirect<1>(out, values, count, run);
  } else if (numberLength_ == 2) {
    out = putDirect<2>(out, values, count, run);
  } else {
    out = putDirect<0>(out, values, count, run);
  }
  runValue_ = run;
  page_.commit(out);
}

// The loops keep their state in locals: the byte stores may alias anything, and would otherwise
// make every member be read again after each of them.

// NumberLength is the numbers' one length, or 0 to look each one up.
template <std::size_t NumberLength>
char* ColourRunEncoder::putDirect(char* out, const PixelValue* values, std::size_t count,
                                  PixelValue& run) const {
  PixelValue previous = run;
  for (std::size_t i = 0; i < count; ++i) {
    const PixelValue value = values[i];
    if (value != previous) {
      const std::uint64_t hex = colourHex(value);
      std::memcpy(out, "</font><font color=", kTagLength);
      std::memcpy(out + kTagLength, &hex, sizeof hex);
      out += kOpenLength;
    }
    const unsigned digit = value % 10;
    std::memcpy(out, numbers_[digit].data(), kNumberSlot);
    out += NumberLength != 0 ? NumberLength : numberLengths_[digit];
    previous = value;
  }
  run = previous;
  return out;
}

template <std::size_t CopyLength>
char* ColourRunEncoder::putIndexed(char* out, const PixelValue* values, std::size_t count,
                                   PixelValue& run) const {
  PixelValue previous = run;
  for (std::size_t i = 0; i < count; ++i) {
    const PixelValue value = values[i];
    const IndexText& entry = indexTexts_[value & 0xFF];
    const std::size_t same = value == previous;
    std::memcpy(out, entry.text + same * kTextSlot, CopyLength);
    out += entry.length[same];
    previous = value;
  }
  run = previous;
  return out;
}

}  // namespace quorvel
