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
  // The stored row y: read into scanline_, or found in the band that holds it, read first where
  // it is not the band in hand; rows_ then points at each plane's samples.
  Failure readStoredRow(std::uint64_t y);
  // The band of rows from `first` on, each plane's: a row of tiles, or a strip of each plane.
  Failure readBand(std::uint64_t first);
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

  // The stored row being converted, each plane's (one, or one per sample where they are stored
  // apart): in scanline_, or in the band that holds it.
  std::vector<const std::uint8_t*> rows_;
  RowBuffer scanline_;
  // Of a tiled picture, or one whose planes are stored apart: the band of rows held, each
  // plane's (a row of tiles, or a strip), its first row, its rows and a row's bytes.
  std::vector<std::vector<std::uint8_t>> bands_;
  std::uint64_t bandFirst_ = UINT64_MAX;
  std::uint32_t bandRows_ = 0;
  std::uint64_t rowBytes_ = 0;
  std::vector<std::uint8_t> tile_;  // one tile as the library decodes it
  std::uint64_t tileRowBytes_ = 0;  // a row of one tile, of one plane
  std::uint32_t tileWidth_ = 0;
  std::vector<std::uint32_t> rgba_;  // Rgba: the whole picture, ABGR words, top first
  RowBuffer converted_;
  std::vector<std::uint8_t> inks_;  // CMYK through a profile: a row's inks, 8 bits each
  std::uint64_t nextRow_ = 0;
};

}  // namespace quorvel
