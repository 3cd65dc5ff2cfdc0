// What a decoder says about its picture before the first pixel, and what every sink needs to know
// to take its runs: the size, how the pixels are stored, and what colour each one shows.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace quorvel {

// Which runs the rows come as (see pixel_run.h).
enum class PixelKind : std::uint8_t {
  Indexed,  // PixelRun<1, 2, 4 or 8>: colour-table indices, drawn through the palette
  Direct,   // PixelRun<24 or 32>: the colour is the pixel's low 24 bits, 0xRRGGBB
  Masked,   // MaskedRun<2 or 4>: stored words, drawn through the masks
  Shown,    // ShownRun: each pixel's number and colour given apart
};

// How the picture stores its rows, as its decoder describes it. The runs always come top row
// first, so no sink needs to know.
enum class RowOrder : std::uint8_t { TopDown, BottomUp };

struct ImageInfo {
  std::uint64_t width = 0;
  std::uint64_t rows = 0;
  RowOrder order = RowOrder::TopDown;
  PixelKind kind = PixelKind::Direct;
  // Of a pixel as the runs give it: 1, 2, 4 or 8 indexed, 24 or 32 direct, 16 or 32 masked, 64
  // shown.
  unsigned bits = 24;
  // Indexed: entry i's colour in its low 24 bits, 0xRRGGBB; entries the picture lacks are 0.
  std::array<std::uint32_t, 256> palette{};
  // Masked: where red, green and blue lie in the stored word.
  std::array<std::uint32_t, 3> masks{};
};

// A colour table as three tables of bytes, each channel's value for every index: what vector
// lookups of 64 indices at a time take.
struct alignas(64) ChannelTables {
  std::array<std::uint8_t, 256> blue{};
  std::array<std::uint8_t, 256> green{};
  std::array<std::uint8_t, 256> red{};
};

inline ChannelTables channelTablesOf(const std::array<std::uint32_t, 256>& palette) {
  ChannelTables tables;
  for (std::size_t i = 0; i < palette.size(); ++i) {
    tables.blue[i] = static_cast<std::uint8_t>(palette[i]);
    tables.green[i] = static_cast<std::uint8_t>(palette[i] >> 8);
    tables.red[i] = static_cast<std::uint8_t>(palette[i] >> 16);
  }
  return tables;
}

// A picture of `width` x `rows` direct 24-bit colours, top row first: what the fitter hands on.
inline ImageInfo directImage(std::uint64_t width, std::uint64_t rows) {
  ImageInfo info;
  info.width = width;
  info.rows = rows;
  return info;
}

// The source file's facts as its page states them, each as the file gives it: for a BMP the size
// its header claims, and its height negative for a picture stored top-down.
struct PictureFacts {
  std::int64_t fileSize = 0;
  std::int64_t width = 0;
  std::int64_t height = 0;
  std::int64_t bitsPerPixel = 0;
  // Of an animation the page plays: the frames it draws and the time they take once through.
  std::uint64_t frames = 0;
  std::uint64_t totalMs = 0;
};

// An animation's frames after the first, or a file's images after its first, which the page does
// not draw: those counted, and whether the count stopped before the file's end.
struct OtherFrames {
  std::uint64_t count = 0;
  bool countStopped = false;
  bool images = false;  // the images of a file of several (a TIFF's), not an animation's frames
};

}  // namespace quorvel
