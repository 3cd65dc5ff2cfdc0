/*
 * Builds, once per picture, the texts that the header's inline loops then copy for each pixel, and
 * holds the loops that need not be inline. For a colour table the constructor goes in order: each
 * index's ready texts, then for 1-bit pictures the four-pixel groups assembled from them. Runs
 * carry their last value over to the next call, so a tag is not repeated between them.
 */
#include "page/colour_run_encoder.h"

#include "page/page_kernels.h"
#include "pixels/processor.h"

namespace quorvel {

ColourRunEncoder::ColourRunEncoder(PageWriter& page, const ImageInfo& image,
                                   std::int32_t digitOffset)
    : page_(page), numbers_(digitOffset), rule_(image) {
  // Set here, not in the initialiser list: inVectors_ is declared before numbers_, so it would be
  // initialised before oneLength exists.
  inVectors_ = bytePermutesInVectors() && (numbers_.oneLength == 1 || numbers_.oneLength == 2);
  kHexDigits.copy(characters_.data(), kHexDigits.size());
  for (unsigned digit = 0; digit < 10; ++digit) {
    characters_[16 + digit] = numbers_.text[digit][0];
    characters_[32 + digit] = numbers_.text[digit][1];
  }
  if (image.kind != PixelKind::Indexed) return;
  ready_ = numbers_.longest <= kReadyNumberLength;
  // Longer numbers would run into the slot at kReadySlot; such pictures go through putRuns
  // instead, and grouped_ stays false.
  if (!ready_) return;
  for (unsigned index = 0; index < readyTexts_.size(); ++index) {
    char* text = readyTexts_[index].data();
    const std::size_t length = numbers_.length[index % 10];
    std::memcpy(putTag(text, image.palette[index]), numbers_.text[index % 10].data(), length);
    std::memcpy(text + kReadySlot, numbers_.text[index % 10].data(), length);
    // With one-character numbers these are 27 and 1.
    readyLengths_[index] = {static_cast<std::uint8_t>(kOpenLength + length),
                            static_cast<std::uint8_t>(length)};
  }
  grouped_ = image.bits == 1;
  for (PixelValue before = 0; grouped_ && before < 2; ++before) {
    for (unsigned pattern = 0; pattern < 16; ++pattern) {
      PixelValue run = before;
      char* text = groupTexts_[before][pattern].data();
      // The pattern goes in the high four bits, where a byte's first pixels are: 0011 after colour
      // 0 gives number, number, tag and number, number.
      const auto fourPixels = static_cast<std::uint8_t>(pattern << 4);
      const char* end = putReady(text, 4, PixelRun<1>{&fourPixels, 4}, run);
      groupLengths_[before][pattern] = static_cast<std::uint8_t>(end - text);
    }
  }
}

void ColourRunEncoder::putRun(ShownRun run) {
  if (run.count == 0) return;
  char* out = page_.room(run.count * kMaxPixelText);
  // Colour above, number below, so one comparison catches a change in either.
  const auto key = [&](std::size_t i) { return std::uint64_t{run.colourAt(i)} << 32 | run[i]; };
  // As for every kind, the first pixel opens a run of its own.
  std::uint64_t previous = runOpen_ ? runShown_ : ~key(0);
  for (std::size_t i = 0; i < run.count; ++i) {
    const std::uint64_t value = key(i);
    if (value != previous) out = putTag(out, run.colourAt(i));
    const unsigned digit = run[i] % 10;
    // A fixed-size copy; out moves on by the real length only, and the next text overwrites the
    // excess.
    std::memcpy(out, numbers_.text[digit].data(), kNumberSlot);
    out += numbers_.length[digit];
    previous = value;
  }
  runShown_ = previous;
  runOpen_ = true;
  page_.commit(out);
}

char* ColourRunEncoder::putDirectInVectors(char* out, const std::uint8_t* bytes, std::size_t count,
                                           unsigned bytesPerPixel, PixelValue& run) {
#if defined(QUORVEL_VBMI_KERNELS)
  return putDirectTextsInVectors(out, bytes, count, bytesPerPixel,
                                 static_cast<unsigned>(numbers_.oneLength), characters_.data(),
                                 run);
#else
  // Never set without the vector loops (inVectors_); the plain loops stand in all the same.
  return bytesPerPixel == 3 ? putDirect<Colour::Direct>(out, PixelRun<24>{bytes, count}, run)
                            : putDirect<Colour::Direct>(out, PixelRun<32>{bytes, count}, run);
#endif
}

}  // namespace quorvel
