// A tiny BMP writer for test fixtures: a case describes a picture, and patches one field of the
// bytes when it needs a damaged or odd file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

namespace quorvel::test {

// Offsets of the header fields that cases patch.
inline constexpr std::size_t kBfSize = 2;
inline constexpr std::size_t kBfOffBits = 10;
inline constexpr std::size_t kBiSize = 14;
inline constexpr std::size_t kBiWidth = 18;
inline constexpr std::size_t kBiHeight = 22;
inline constexpr std::size_t kBiBitCount = 28;
inline constexpr std::size_t kBiCompression = 30;
inline constexpr std::size_t kBiClrUsed = 46;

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
};

std::vector<std::uint8_t> makeBmp(const BmpSpec& spec);

void put16(std::vector<std::uint8_t>& bytes, std::size_t offset, std::uint16_t value);
void put32(std::vector<std::uint8_t>& bytes, std::size_t offset, std::uint32_t value);

void writeFile(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes);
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
