// Writes the fuzzer's seed corpus: small valid pictures of every depth, every header size, both
// row orders and odd widths. Usage: make_seeds FOLDER
#include <cstdio>
#include <filesystem>
#include <string>

#include "bmp_builder.h"

using quorvel::test::BmpSpec;
using quorvel::test::Rows;

namespace {

// Runs of about three, and colour tables whose reserved bytes are set.
Rows rows(int width, int height, int bits) {
  return quorvel::test::randomRows(width, height, bits, 3);
}

std::vector<std::uint32_t> table(int bits) {
  return quorvel::test::colourTable(std::size_t{1} << bits, 0x00051D3B, 0x5A000000);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const std::filesystem::path folder = argv[1];
  std::filesystem::create_directories(folder);
  int written = 0;
  for (const int bits : {1, 2, 4, 8, 24, 32}) {
    for (const std::uint32_t header : {12u, 40u, 108u, 124u}) {
      for (const bool topDown : {false, true}) {
        if (header == 12 && topDown) continue;               // the OS/2 header has no top-down form
        const int width = 3 + bits % 5 + (topDown ? 4 : 0);  // odd and even, not multiples of 8
        BmpSpec spec{.bitsPerPixel = bits,
                     .rows = rows(width, 3, bits),
                     .topDown = topDown,
                     .infoSize = header};
        if (bits <= 8) spec.palette = table(bits);
        const std::string name = std::to_string(bits) + "bit-" + std::to_string(header) +
                                 (topDown ? "-topdown" : "") + ".bmp";
        quorvel::test::writeFile(folder / name, quorvel::test::makeBmp(spec));
        ++written;
      }
    }
  }
  // A short colour table (biClrUsed) and the refusals' own field values, for the fuzzer to mutate.
  quorvel::test::writeFile(
      folder / "8bit-short-table.bmp",
      quorvel::test::makeBmp(
          {.bitsPerPixel = 8, .rows = rows(5, 2, 2), .colourCount = 4, .palette = table(2)}));
  quorvel::test::writeFile(folder / "16bit.bmp",
                           quorvel::test::makeBmp({.bitsPerPixel = 16, .rows = rows(3, 2, 16)}));
  quorvel::test::writeFile(
      folder / "rle8.bmp",
      quorvel::test::makeBmp(
          {.bitsPerPixel = 8, .rows = rows(4, 2, 8), .compression = 1, .palette = table(8)}));
  std::printf("%d seeds written to %s\n", written + 3, folder.c_str());
  return 0;
}
