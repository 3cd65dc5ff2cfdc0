// A tiny BMP writer for test fixtures: a case describes a picture, and patches one field of the
// bytes when it needs a damaged or odd file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace quorvel::test {

using Bytes = std::vector<std::uint8_t>;

// A header field: where it lies, how many bytes it takes, and its name in the format.
struct Field {
  std::size_t offset;
  std::size_t size;
  const char* name;
};

inline constexpr Field kBfType{0, 2, "bfType"};
inline constexpr Field kBfSize{2, 4, "bfSize"};
inline constexpr Field kBfReserved{6, 4, "bfReserved"};
inline constexpr Field kBfOffBits{10, 4, "bfOffBits"};
inline constexpr Field kBiSize{14, 4, "biSize"};
inline constexpr Field kBiWidth{18, 4, "biWidth"};
inline constexpr Field kBiHeight{22, 4, "biHeight"};
inline constexpr Field kBiPlanes{26, 2, "biPlanes"};
inline constexpr Field kBiBitCount{28, 2, "biBitCount"};
inline constexpr Field kBiCompression{30, 4, "biCompression"};
inline constexpr Field kBiSizeImage{34, 4, "biSizeImage"};
inline constexpr Field kBiXPelsPerMeter{38, 4, "biXPelsPerMeter"};
inline constexpr Field kBiYPelsPerMeter{42, 4, "biYPelsPerMeter"};
inline constexpr Field kBiClrUsed{46, 4, "biClrUsed"};
inline constexpr Field kBiClrImportant{50, 4, "biClrImportant"};
// The file header and the 40-byte info header together.
inline constexpr std::size_t kHeadersSize = 54;

using Rows = std::vector<std::vector<std::uint32_t>>;

struct BmpSpec {
  int bitsPerPixel = 24;
  Rows rows = {};  // pixel values, top row first; the width is the first row's length
  bool topDown = false;
  std::uint32_t infoSize = 40;  // 12 writes the OS/2 1.x layout
  std::uint32_t compression = 0;
  std::uint32_t colourCount = 0;  // biClrUsed
  // Written as stored; with colourCount 0 a table of 8 bits or less is filled up to the full
  // 2^depth entries, as the format expects.
  std::vector<std::uint32_t> palette = {};
  // Bit-field masks, written from offset 54 on: after a 40-byte info header, inside a larger one.
  std::vector<std::uint32_t> masks = {};
  // Pixel data written as it is instead of the rows (RLE codes), for a picture of this size.
  Bytes encoded = {};
  std::uint32_t encodedWidth = 0;
  std::int32_t encodedHeight = 0;
};

Bytes makeBmp(const BmpSpec& spec);
// Rows (top row first) as RLE8 or RLE4 codes: encoded runs of equal pixels, absolute runs of
// three or more that differ (with `encodedOnly`, encoded runs of one instead, as ImageMagick
// writes), an end of line after each row but the last, and the end of bitmap.
Bytes rleCodes(const Rows& rows, int bits, bool encodedOnly = false);
// A whole RLE8 or RLE4 file of the rows.
Bytes makeRle(const Rows& rows, int bits, const std::vector<std::uint32_t>& palette,
              bool encodedOnly = false);

// The one patch a case makes to a file: `field` set to `value` (its low bytes for a 2-byte field).
Bytes withField(Bytes bytes, Field field, std::uint32_t value);
// The file's first `size` bytes, as if it were cut there.
Bytes cutTo(Bytes bytes, std::size_t size);

// Rows of `width` pixels, top row first, each pixel given by `pixel(x, y)`.
Rows makeRows(int width, int height, const std::function<std::uint32_t(int x, int y)>& pixel);
// Pseudo-random pixels of `bits` bits, the same for the same arguments. One pixel in
// `runLength`, on average, starts a new value: 1 gives noise, more give runs of every length,
// across row ends too.
Rows randomRows(int width, int height, int bits, int runLength = 1);
// `entries` colour-table entries: entry i is i * step, with `reserved` in the fourth byte.
std::vector<std::uint32_t> colourTable(std::size_t entries, std::uint32_t step = 0x010101,
                                       std::uint32_t reserved = 0);

void writeFile(const std::filesystem::path& path, const Bytes& bytes);
void writeFile(const std::filesystem::path& path, const std::string& text);
std::string readFile(const std::filesystem::path& path);
// Everything a pipe or terminal gives until it ends.
std::string readAll(int fd);

// Shows a table case by its name in test output, not as a dump of its bytes.
template <class Case>
requires requires(std::ostream& os, const Case& c) {
  os << c.name;
}
void PrintTo(const Case& c, std::ostream* os) {
  *os << c.name;
}

}  // namespace quorvel::test
