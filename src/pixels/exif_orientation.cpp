#include "pixels/exif_orientation.h"

#include <libexif/exif-data.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <memory>
#include <vector>

namespace quorvel {

namespace {

constexpr std::uint8_t kExifHeader[] = {'E', 'x', 'i', 'f', 0, 0};
// An APP1 segment holds at most 64 KiB; no orientation needs more of a block than that.
constexpr std::size_t kMostExifBytes = 65536;

struct ExifDataFree {
  void operator()(ExifData* data) const { exif_data_unref(data); }
};

}  // namespace

Orientation exifOrientation(std::span<const std::uint8_t> exif) {
  // libexif reads a block that starts with the header; PNG's eXIf and WebP's EXIF chunk often
  // hold the TIFF structure alone.
  std::vector<std::uint8_t> block;
  const bool headed =
      exif.size() >= sizeof kExifHeader && std::memcmp(exif.data(), kExifHeader, 6) == 0;
  if (!headed) block.assign(std::begin(kExifHeader), std::end(kExifHeader));
  block.insert(block.end(), exif.begin(),
               exif.begin() + static_cast<std::ptrdiff_t>(std::min(exif.size(), kMostExifBytes)));
  const std::unique_ptr<ExifData, ExifDataFree> data(exif_data_new());
  if (!data) return Orientation::Upright;
  // Read as stored: no tags added or mended to follow the specification.
  exif_data_unset_option(data.get(), EXIF_DATA_OPTION_FOLLOW_SPECIFICATION);
  exif_data_load_data(data.get(), block.data(), static_cast<unsigned int>(block.size()));
  ExifEntry* entry = exif_content_get_entry(data->ifd[EXIF_IFD_0], EXIF_TAG_ORIENTATION);
  if (entry == nullptr || entry->format != EXIF_FORMAT_SHORT || entry->components < 1 ||
      entry->size < 2) {
    return Orientation::Upright;
  }
  const ExifShort value = exif_get_short(entry->data, exif_data_get_byte_order(data.get()));
  if (value < 1 || value > 8) return Orientation::Upright;
  return static_cast<Orientation>(value);
}

}  // namespace quorvel
