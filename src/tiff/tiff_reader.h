// TIFF pictures, decoded by libtiff: the first image of the file, a row at a time from its strips
// (a row of tiles at a time from tiles), in every compression the library decodes; the file's
// other images counted.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "core/byte_source.h"
#include "pixels/picture_reader.h"

struct tiff;

namespace quorvel {

class TiffReader final : public PictureReader {
 public:
  // `background` is the page's: alpha is composited over it.
  TiffReader(ByteSource& source, std::uint32_t background, std::uint64_t mostPixels);
  ~TiffReader() override;
  TiffReader(const TiffReader&) = delete;
  TiffReader& operator=(const TiffReader&) = delete;

  Failure readHeader() override;

  // libtiff's reads and seeks, and its complaints, through the reader it was opened by.
  std::int64_t readFile(void* into, std::int64_t size);
  std::uint64_t seekFile(std::uint64_t offset, int whence);
  std::uint64_t fileSize() const { return size_; }
  void complain(const char* words);

 private:
  // How the stored samples become the page's numbers and colours.
  enum class Layout : std::uint8_t {
    Palette,  // colour-table indices
    Grey,     // grey samples (their first channel), white as 0 where minIsWhite_
    Rgb,      // red, green, blue
    Cmyk,     // inks: cyan, magenta, yellow, black
    Rgba,     // anything else, as libtiff's own RGBA conversion makes it, held whole
  };

  Failure decodeRow(const std::uint8_t*& row) override;
  Failure describeSamples();
  // The stored row y's samples into planes_ (one plane, or one per sample where they are
  // stored apart).
  Failure readStoredRow(std::uint64_t y);
  // Sample `s` of pixel x of the stored row.
  std::uint32_t sample(std::uint64_t x, unsigned s) const;
  std::uint32_t eight(std::uint32_t v) const;
  // What the library's failure means: the system's, where a read failed, else a damaged picture
  // in the library's words (`what` where it gave none).
  Failure libraryFailure(const std::string& what) const;

  std::uint32_t background_;
  tiff* tiff_ = nullptr;
  std::uint64_t offset_ = 0;
  std::uint64_t size_ = 0;
  std::string complaint_;  // the library's first error, in its words
  bool readFailed_ = false;

  std::uint32_t width_ = 0;
  std::uint32_t height_ = 0;
  unsigned bits_ = 0;
  unsigned samples_ = 0;
  unsigned colourSamples_ = 0;  // of samples_, those of colour (no alpha or other extras)
  bool separate_ = false;       // each sample in a plane of its own
  bool tiled_ = false;
  Layout layout_ = Layout::Rgb;
  bool minIsWhite_ = false;
  int alphaSample_ = -1;  // which sample is alpha, or none
  bool associatedAlpha_ = false;
  bool rowsAsStored_ = false;  // the stored row is handed on as it is (indices)

  std::vector<RowBuffer> planes_;  // the stored row being converted
  std::uint64_t planeBytes_ = 0;
  // Of a tiled picture: the row of tiles that holds the rows being handed on, each plane's; of
  // one whose planes are stored apart in strips, the strip of each plane.
  std::vector<std::vector<std::uint8_t>> tileRows_;
  std::vector<std::uint8_t> tile_;  // one tile as the library decodes it
  std::uint64_t tileRowBytes_ = 0;  // a row of one tile, of one plane
  std::uint32_t tileWidth_ = 0;
  std::uint32_t tileLength_ = 0;
  std::uint32_t stripRows_ = 0;
  std::uint64_t tileRowFirst_ = UINT64_MAX;  // the first row of the tile row (or strips) held
  std::vector<std::uint32_t> rgba_;          // Rgba: the whole picture, ABGR words, top first
  RowBuffer converted_;
  std::uint64_t nextRow_ = 0;
};

}  // namespace quorvel
