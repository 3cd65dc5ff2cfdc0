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
  // What the option command line reads besides: RLE (codes of every kind), bit fields.
  quorvel::test::writeFile(folder / "rle8.bmp", quorvel::test::makeRle(rows(9, 4, 8), 8, table(8)));
  quorvel::test::writeFile(folder / "rle4.bmp", quorvel::test::makeRle(rows(7, 3, 4), 4, table(4)));
  // An encoded run, an absolute run with its padding, a delta within the row and one up a row,
  // an end of line, a run past the row's end, the end of the bitmap.
  quorvel::test::writeFile(folder / "rle8-codes.bmp",
                           quorvel::test::makeBmp({.bitsPerPixel = 8,
                                                   .compression = 1,
                                                   .palette = table(8),
                                                   .encoded = {2, 5, 0, 3, 1, 2, 3, 0, 0, 2, 1, 0,
                                                               0, 2, 1, 1, 1, 9, 0, 0, 9, 4, 0, 1},
                                                   .encodedWidth = 6,
                                                   .encodedHeight = 4}));
  // A claim of far more pixels than its codes can set, which must be refused.
  quorvel::test::writeFile(folder / "rle8-huge-claim.bmp",
                           quorvel::test::makeBmp({.bitsPerPixel = 8,
                                                   .compression = 1,
                                                   .palette = table(1),
                                                   .encoded = {0, 2, 255, 255, 0, 1},
                                                   .encodedWidth = 60000,
                                                   .encodedHeight = 60000}));
  quorvel::test::writeFile(folder / "16bit-565.bmp",
                           quorvel::test::makeBmp({.bitsPerPixel = 16,
                                                   .rows = rows(5, 3, 16),
                                                   .compression = 3,
                                                   .masks = {0xF800, 0x7E0, 0x1F}}));
  quorvel::test::writeFile(folder / "32bit-101010.bmp",
                           quorvel::test::makeBmp({.bitsPerPixel = 32,
                                                   .rows = rows(4, 3, 32),
                                                   .compression = 3,
                                                   .masks = {0x3FF00000, 0xFFC00, 0x3FF}}));
  quorvel::test::writeFile(folder / "32bit-alpha-108.bmp",
                           quorvel::test::makeBmp({.bitsPerPixel = 32,
                                                   .rows = rows(3, 3, 32),
                                                   .infoSize = 108,
                                                   .compression = 6,
                                                   .masks = {0xFF, 0xFF00, 0xFF0000, 0xFF000000}}));
  std::printf("%d seeds written to %s\n", written + 9, folder.c_str());
  return 0;
}
