// The straightforward converter that the benchmark measures against: one read call per pixel,
// one formatted print per pixel. It writes the same page bytes as quorvel for pictures of 24 and
// 32 bits and for colour-table pictures, so the two can be compared byte for byte.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Folds the bytes from the last to the first, so the first byte read is the lowest: 0x36 0x04
// gives 0x0436. The size may be 4 at most, the length of the buffer. A short read gives 0, which
// the caller cannot tell from a stored zero.
std::uint32_t field(std::FILE* in, int size) {
  std::uint8_t bytes[4] = {};
  if (std::fread(bytes, 1, static_cast<std::size_t>(size), in) != static_cast<std::size_t>(size))
    return 0;
  std::uint32_t value = 0;
  for (int i = size - 1; i >= 0; --i) value = (value << 8) | bytes[i];
  return value;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const std::string path = argv[1];
  std::FILE* in = std::fopen(path.c_str(), "rb");
  if (in == nullptr) return 1;
  // The search starts at index 1, so a leading dot does not end the name: ./a.bmp becomes
  // ./a.html. With no later dot, find gives npos and the extension is added to the whole path.
  std::string name = path.substr(0, path.find('.', 1)) + ".html";

  field(in, 2);
  const auto fileSize = static_cast<std::int32_t>(field(in, 4));
  field(in, 4);
  const std::uint32_t offset = field(in, 4);
  const std::uint32_t infoSize = field(in, 4);
  const auto width = static_cast<std::int32_t>(field(in, 4));
  const auto height = static_cast<std::int32_t>(field(in, 4));
  field(in, 2);
  const auto bits = static_cast<std::int16_t>(field(in, 2));
  if (field(in, 4) != 0) return 1;
  std::fseek(in, 12, SEEK_CUR);  // image size and resolution
  std::uint32_t colours = field(in, 4);
  field(in, 4);
  std::uint32_t palette[256] = {};
  if (bits <= 8) {
    // A count of 0 stands for the full table. Cutting larger counts to it keeps the loop below
    // inside the 256 entries.
    if (colours == 0 || colours > (1u << bits)) colours = 1u << bits;
    // The table begins after the 14-byte file header and an info header whose length varies, hence
    // the stored size.
    std::fseek(in, 14 + infoSize, SEEK_SET);
    for (std::uint32_t i = 0; i < colours; ++i) palette[i] = field(in, 4);
  }

  std::FILE* out = std::fopen(name.c_str(), "w");
  if (out == nullptr) return 1;
  std::fprintf(out, "<html>\r\n<head><title>%s</title></head>\r\n", path.c_str());
  std::fprintf(out, "<body bgcolor=%06x><font size = 1><font color=0>", 0);
  // Rows are padded to whole 4-byte words: 5 pixels of 24 bits are 120 bits, (120 + 31) / 32 = 4
  // words, 16 bytes.
  const long stride = (static_cast<long>(bits) * width + 31) / 32 * 4;
  std::uint32_t run = 0;
  bool open = false;
  for (long row = height - 1; row >= 0; --row) {
    std::fprintf(out, "<br>\r\n");
    std::fseek(in, static_cast<long>(offset) + row * stride, SEEK_SET);
    std::uint8_t byte = 0;
    for (long x = 0; x < width; ++x) {
      std::uint32_t value = 0;
      if (bits >= 24) {
        value = field(in, bits / 8);
      } else {
        // The first pixel sits in the highest bits: with 4 bits, k = 0 shifts by 4 and k = 1 by 0.
        // A new byte is read when k returns to 0.
        const long k = x % (8 / bits);
        if (k == 0) byte = static_cast<std::uint8_t>(field(in, 1));
        value = (byte >> (8 - bits * (k + 1))) & ((1u << bits) - 1);
      }
      // Adding 10 keeps every number at two digits, from 10 to 19.
      const int number = static_cast<int>(value % 10) + 10;
      // Stored values are compared, not colours, so two table entries of one colour still start
      // separate font tags.
      if (open && value == run) {
        std::fprintf(out, "%d", number);
      } else {
        run = value;
        open = true;
        const std::uint32_t colour = bits <= 8 ? palette[value] : value;
        std::fprintf(out, "</font><font color=%06x>%d", colour & 0xFFFFFF, number);
      }
    }
  }
  std::fclose(in);
  std::fprintf(out,
               "</font>\r\n\r\n\r\n<br><br><font color = \"blue\">Automaticly generated with "
               "Quorvel ver. %s </font><br>\r\n",
               QUORVEL_VERSION);
  std::fprintf(out,
               "<font color=\"D7D7D7\"><br>Original file information:<br>\r\nFile name: %s Size: "
               "%d bytes Width - %d, Height - %d Bits per pixel: %d </font></body>",
               path.c_str(), fileSize, width, height, bits);
  std::fclose(out);
  return 0;
}
