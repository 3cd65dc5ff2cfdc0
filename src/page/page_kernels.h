// The page's loops over many bytes at once: each in its plain form, which the compiler may turn
// into vector code, and where the processor permutes vectors of bytes (pixels/processor.h) in
// AVX-512 VBMI too, chosen as the program runs. The writers call them a stretch of a row at a
// time.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "pixels/image_info.h"
#include "pixels/pixel_run.h"

namespace quorvel {

inline constexpr char kBase64Alphabet[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The base64 of `groups` groups of three bytes at `in`, four characters each.
void encodeBase64(const std::uint8_t* in, std::size_t groups, char* out);

// The luminance (0 to 255) of a colour 0xRRGGBB, as BT.709 weighs its channels.
inline unsigned luminance(unsigned red, unsigned green, unsigned blue) {
  return (2126 * red + 7152 * green + 722 * blue + 5000) / 10000;
}
inline unsigned luminance(std::uint32_t colour) {
  return luminance((colour >> 16) & 0xFF, (colour >> 8) & 0xFF, colour & 0xFF);
}

// The last decimal digit of each of `count` 24-bit pixels' values, and the pixels' bytes copied
// to `copy`.
void lastDigits(const std::uint8_t* pixels, std::size_t count, std::uint8_t* digits,
                std::uint8_t* copy);

// Of a colour-table picture: each index's colour by channel and its last digit, which an 8-bit
// run's indices are looked up in.
struct IndexTables : ChannelTables {
  std::array<std::uint8_t, 256> digit{};
};

// The last digits of `count` 8-bit indices, and their colours as 24-bit pixels.
void indexDigits(const std::uint8_t* indices, std::size_t count, const IndexTables& tables,
                 std::uint8_t* digits, std::uint8_t* pixels);

// The numbers first + digits[k] (each of Length characters, 1 or 2) of `count` digits.
template <unsigned Length>
void spellNumbers(const std::uint8_t* digits, std::size_t count, unsigned first, char* out);

// The --fill shades of `count` pixels of blue, green, red into `out`, in the same order: each
// channel kept by its pixel's luminance's share (`keep`) and the rest of the way to its target
// added (`addBlue`, `addGreen`, `addRed`), over 8 bits.
void shadeColours(const std::uint8_t* bgr, std::size_t count, const std::uint32_t* keep,
                  const std::uint32_t* addBlue, const std::uint32_t* addGreen,
                  const std::uint32_t* addRed, std::uint8_t* out);

// The classic page's texts of `count` direct colours of `bytesPerPixel` (3 or 4) bytes, each a
// tag where the value changes from the one before (`run`, then the last's) and the number of its
// last digit, of `numberLength` (1 or 2) characters: the hex digits, then from 16 on the first
// character of each last digit's number and from 32 on its second, are `characters`. Only where
// bytePermutesInVectors(); returns where the text ends.
char* putDirectTextsInVectors(char* out, const std::uint8_t* bytes, std::size_t count,
                              unsigned bytesPerPixel, unsigned numberLength, const char* characters,
                              PixelValue& run);

}  // namespace quorvel
