/*
 * Builds BMP files in memory for tests and has small helpers to generate pixels, damage files and
 * move bytes to and from disk. makeBmp lays out headers, masks, palette and pixels in file order,
 * then patches the total size in through withField. For compressed pictures makeRle passes the
 * output of rleCodes to makeBmp as ready-made pixel data, so the rows themselves are not packed.
 * The byte builders return new vectors and share no state, so a test can chain them freely.
 */
#include "bmp_builder.h"

#include <algorithm>
#include <fstream>
#include <iterator>

#include <unistd.h>

namespace quorvel::test {

namespace {

// Little-endian, higher bits dropped: 0x1234 becomes 34 12. append32 relies on that dropping when
// it passes its whole value for the low half.
void append16(std::vector<std::uint8_t>& out, std::uint32_t value) {
  out.push_back(static_cast<std::uint8_t>(value));
  out.push_back(static_cast<std::uint8_t>(value >> 8));
}

void append32(std::vector<std::uint8_t>& out, std::uint32_t value) {
  append16(out, value);
  append16(out, value >> 16);
}

// One stored row: pixels packed by depth, unused low bits of a last byte set (they must be
// ignored), then padding bytes that are not zero either, so that a reader that strays into them
// shows it.
void appendRow(std::vector<std::uint8_t>& out, const std::vector<std::uint32_t>& row, int bits) {
  // Padding is counted from the row's own start, because the headers before it, 54 bytes for
  // instance, need not end on a multiple of four.
  const std::size_t start = out.size();
  if (bits >= 8) {
    for (const std::uint32_t value : row) {
      for (int byte = 0; byte < bits / 8; ++byte) {
        out.push_back(static_cast<std::uint8_t>(value >> (8 * byte)));
      }
    }
  } else {
    unsigned current = 0;
    int used = 0;
    for (const std::uint32_t value : row) {
      // The first pixel ends up in the highest bits: at 4 bits, pixels 1 and 2 make the byte 0x12.
      current = (current << bits) | (value & ((1u << bits) - 1));
      used += bits;
      if (used == 8) {
        out.push_back(static_cast<std::uint8_t>(current));
        current = 0;
        used = 0;
      }
    }
    if (used > 0) {
      // Three 1-bit pixels 1, 0, 1 leave current at 5 and used at 3; fill is then 0x1F and the
      // byte 0xBF.
      const unsigned fill = (1u << (8 - used)) - 1;
      out.push_back(static_cast<std::uint8_t>((current << (8 - used)) | fill));
    }
  }
  while ((out.size() - start) % 4 != 0) out.push_back(0xA5);
}

}  // namespace

Bytes makeBmp(const BmpSpec& spec) {
  std::vector<std::uint32_t> palette = spec.palette;
  if (spec.colourCount == 0 && spec.bitsPerPixel <= 8 && spec.bitsPerPixel > 0) {
    // Added entries are zero, and max keeps a table that is already longer from being cut. Three
    // colours at 4 bits grow to 16 entries.
    palette.resize(std::max<std::size_t>(palette.size(), std::size_t{1} << spec.bitsPerPixel));
  }
  const bool core = spec.infoSize == 12;
  // A width alone is enough, so a case can describe a picture whose pixel data is empty.
  const bool encoded = !spec.encoded.empty() || spec.encodedWidth != 0;
  const std::uint32_t width = encoded             ? spec.encodedWidth
                              : spec.rows.empty() ? 0
                                                  : static_cast<std::uint32_t>(spec.rows[0].size());
  const auto rowCount = encoded ? spec.encodedHeight : static_cast<std::int32_t>(spec.rows.size());
  const std::uint32_t paletteBytes = static_cast<std::uint32_t>(palette.size()) * (core ? 3 : 4);
  // Masks start at offset 54. Three of them after a 40-byte info header push the end from 54 to
  // 66, while a 124-byte header ends at 138 and already contains them.
  const std::uint32_t headersEnd =
      spec.masks.empty()
          ? 14 + spec.infoSize
          : std::max<std::uint32_t>(14 + spec.infoSize,
                                    54 + 4 * static_cast<std::uint32_t>(spec.masks.size()));
  const std::uint32_t pixelOffset = headersEnd + paletteBytes;

  std::vector<std::uint8_t> out;
  out.push_back('B');
  out.push_back('M');
  append32(out, 0);  // bfSize, set at the end
  append32(out, 0);
  append32(out, pixelOffset);
  append32(out, spec.infoSize);
  if (core) {
    append16(out, width);
    append16(out, static_cast<std::uint32_t>(rowCount));
    append16(out, 1);
    append16(out, static_cast<std::uint32_t>(spec.bitsPerPixel));
  } else {
    append32(out, width);
    // A negative height marks a top-down picture: two rows are written as -2, or 0xFFFFFFFE.
    append32(out, static_cast<std::uint32_t>(spec.topDown ? -rowCount : rowCount));
    append16(out, 1);
    append16(out, static_cast<std::uint32_t>(spec.bitsPerPixel));
    append32(out, spec.compression);
    append32(out, 0);     // biSizeImage
    append32(out, 2835);  // 72 dpi
    append32(out, 2835);
    append32(out, spec.colourCount);
    append32(out, 0);
    for (const std::uint32_t mask : spec.masks) append32(out, mask);
    // The max keeps masks that follow a 40-byte header from being cut off again.
    out.resize(std::max<std::size_t>(out.size(), 14 + spec.infoSize), 0);  // the rest of V4, V5
  }
  for (const std::uint32_t entry : palette) {
    if (core) {
      // Palette entries of the 12-byte header take three bytes, so the fourth byte of the value is
      // dropped.
      for (int byte = 0; byte < 3; ++byte)
        out.push_back(static_cast<std::uint8_t>(entry >> (8 * byte)));
    } else {
      append32(out, entry);
    }
  }
  out.insert(out.end(), spec.encoded.begin(), spec.encoded.end());
  // Bottom-up unless the picture says otherwise: the first stored row is the bottom one.
  for (std::size_t i = 0; i < spec.rows.size() && !encoded; ++i) {
    const std::size_t row = spec.topDown ? i : spec.rows.size() - 1 - i;
    appendRow(out, spec.rows[row], spec.bitsPerPixel);
  }
  // The total is known only now, so it replaces the zero written near the start.
  return withField(out, kBfSize, static_cast<std::uint32_t>(out.size()));
}

Bytes rleCodes(const Rows& rows, int bits, bool encodedOnly) {
  Bytes out;
  const bool four = bits == 4;
  for (std::size_t i = rows.size(); i-- > 0;) {
    const std::vector<std::uint32_t>& row = rows[i];
    std::size_t x = 0;
    while (x < row.size()) {
      std::size_t same = 1;
      while (x + same < row.size() && row[x + same] == row[x] && same < 255) ++same;
      // Counts pixels that differ from their right neighbour and stops before a pair of equals. In
      // the row 1 2 3 4 4 it reaches 3, giving 00 03 01 02 03 00 in RLE8, then 02 04 for the pair.
      std::size_t differ = 0;
      while (x + differ < row.size() && differ < 255 &&
             (x + differ + 1 == row.size() || row[x + differ + 1] != row[x + differ])) {
        ++differ;
      }
      // Absolute runs cannot be shorter than three, since a second byte of 0, 1 or 2 after a zero
      // is an escape code. Shorter stretches go out as encoded runs of one.
      if (same == 1 && differ >= 3 && !encodedOnly) {
        // An absolute run: the pixels as stored, padded to a whole number of 16-bit words.
        out.push_back(0);
        out.push_back(static_cast<std::uint8_t>(differ));
        const std::size_t start = out.size();
        for (std::size_t k = 0; k < differ; ++k) {
          const auto value = static_cast<std::uint8_t>(row[x + k] & (four ? 0xF : 0xFF));
          if (!four) {
            out.push_back(value);
          } else if (k % 2 == 0) {
            out.push_back(static_cast<std::uint8_t>(value << 4));
          } else {
            out.back() = static_cast<std::uint8_t>(out.back() | value);
          }
        }
        if ((out.size() - start) % 2 != 0) out.push_back(0);
        x += differ;
      } else {
        const auto value = static_cast<std::uint8_t>(row[x] & (four ? 0xF : 0xFF));
        out.push_back(static_cast<std::uint8_t>(same));
        // An RLE4 run alternates between two nibbles, so both get the same value: four pixels of 7
        // become 04 77.
        out.push_back(four ? static_cast<std::uint8_t>(value << 4 | value) : value);
        x += same;
      }
    }
    out.push_back(0);
    out.push_back(i == 0 ? 1 : 0);  // end of bitmap after the top row, else end of line
  }
  // The loop wrote nothing, so the end of bitmap has to be put in here.
  if (rows.empty()) out = {0, 1};
  return out;
}

Bytes makeRle(const Rows& rows, int bits, const std::vector<std::uint32_t>& palette,
              bool encodedOnly) {
  // Compression 1 is RLE8 and 2 is RLE4. Even without rows the codes are not empty, so makeBmp
  // still takes its encoded path.
  return makeBmp({.bitsPerPixel = bits,
                  .compression = bits == 4 ? 2u : 1u,
                  .palette = palette,
                  .encoded = rleCodes(rows, bits, encodedOnly),
                  .encodedWidth = rows.empty() ? 0 : static_cast<std::uint32_t>(rows[0].size()),
                  .encodedHeight = static_cast<std::int32_t>(rows.size())});
}

Bytes withField(Bytes bytes, Field field, std::uint32_t value) {
  for (std::size_t i = 0; i < field.size; ++i) {
    // A field beyond the end of a shortened file makes at() throw instead of writing outside the
    // vector.
    bytes.at(field.offset + i) = static_cast<std::uint8_t>(value >> (8 * i));
  }
  return bytes;
}

Bytes cutTo(Bytes bytes, std::size_t size) {
  // A size above the current one would lengthen the file with zeros.
  bytes.resize(size);
  return bytes;
}

Rows makeRows(int width, int height, const std::function<std::uint32_t(int x, int y)>& pixel) {
  Rows rows(static_cast<std::size_t>(height));
  for (int y = 0; y < height; ++y) {
    auto& row = rows[static_cast<std::size_t>(y)];
    row.reserve(static_cast<std::size_t>(width));
    // Pixels are requested left to right, top row first. randomRows depends on this order, because
    // its lambda carries state from one call to the next.
    for (int x = 0; x < width; ++x) row.push_back(pixel(x, y));
  }
  return rows;
}

Rows randomRows(int width, int height, int bits, int runLength) {
  // Shifting a 32-bit one by 32 is undefined, so full depth has its own mask.
  const std::uint32_t mask = bits >= 32 ? 0xFFFFFFFFu : (1u << bits) - 1;
  std::uint32_t state = 12345;
  std::uint32_t value = 0;
  return makeRows(width, height, [&](int, int) {
    state = state * 1103515245u + 12345u;
    // The seed is fixed, which makes the pixels repeatable. With runLength 4 about one pixel in
    // four picks a new value, and the others repeat the last one, which is 0 until the first pick.
    // runLength must not be 0.
    if ((state >> 16) % static_cast<std::uint32_t>(runLength) == 0) {
      value = (state >> 8) * 2654435761u;
    }
    return value & mask;
  });
}

std::vector<std::uint32_t> colourTable(std::size_t entries, std::uint32_t step,
                                       std::uint32_t reserved) {
  std::vector<std::uint32_t> table;
  table.reserve(entries);
  for (std::size_t i = 0; i < entries; ++i) {
    // The product is cut to 24 bits so it cannot spill into the reserved byte. With the default
    // step, entry 2 is 0x020202 and entry 255 is 0xFFFFFF.
    table.push_back(reserved | ((static_cast<std::uint32_t>(i) * step) & 0xFFFFFF));
  }
  return table;
}

void writeFile(const std::filesystem::path& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

void writeFile(const std::filesystem::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

std::string readFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string readAll(int fd) {
  std::string text;
  char buffer[4096];
  ssize_t n = 0;
  // Both end of input (0) and an error (-1) stop the loop. On Linux the master side of a terminal
  // reports an error once the other side has closed, so that counts as the end too.
  while ((n = ::read(fd, buffer, sizeof buffer)) > 0)
    text.append(buffer, static_cast<std::size_t>(n));
  return text;
}

}  // namespace quorvel::test
