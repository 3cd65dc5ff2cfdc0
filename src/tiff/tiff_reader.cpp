/*
 * Decodes the first image of a TIFF with libtiff and hands it on row by row. The library calls
 * back into the reader for the file's bytes and leaves its error messages there. readHeader opens
 * the file, and describeSamples chooses a layout and a row form, fills the colour table and sizes
 * the buffers; both must succeed before decodeRow is called. From then on a row comes from a
 * scanline, from a band of strips or tiles, or from a whole picture that libtiff has converted,
 * and is passed on as stored or turned into indices, BGR bytes or pairs of words.
 */
#include "tiff/tiff_reader.h"

#include <tiffio.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <string_view>

#include "pixels/shown_colour.h"

namespace quorvel {

namespace {

// The handle is the `this` that readHeader gives to TIFFClientOpenExt.
TiffReader& readerOf(thandle_t handle) {
  return *static_cast<TiffReader*>(handle);
}
tmsize_t readProc(thandle_t handle, void* into, tmsize_t size) {
  return static_cast<tmsize_t>(readerOf(handle).readFile(into, size));
}
// The file is opened for reading, so a write is answered with an error.
tmsize_t writeProc(thandle_t /*handle*/, void* /*from*/, tmsize_t /*size*/) {
  return -1;
}
toff_t seekProc(thandle_t handle, toff_t offset, int whence) {
  return readerOf(handle).seekFile(offset, whence);
}
// TIFFClose ends up here with nothing to close: the bytes come from the ByteSource that the
// constructor was handed.
int closeProc(thandle_t /*handle*/) {
  return 0;
}
toff_t sizeProc(thandle_t handle) {
  return readerOf(handle).fileSize();
}
// Zero tells libtiff that the file cannot be mapped, and it goes on with readProc.
int mapProc(thandle_t /*handle*/, void** /*base*/, toff_t* /*size*/) {
  return 0;
}
void unmapProc(thandle_t /*handle*/, void* /*base*/, toff_t /*size*/) {}

// The library's words, kept by the reader whose picture they are about: its global handler would
// print them, and the workers of a run read several pictures at once.
int errorProc(TIFF* /*tiff*/, void* user, const char* /*module*/, const char* format,
              va_list arguments) {
  // A longer message is cut to 511 characters and still ends in a null.
  char words[512];
  std::vsnprintf(words, sizeof words, format, arguments);
  static_cast<TiffReader*>(user)->complain(words);
  // Any answer but 0 tells libtiff the message is dealt with, so its global handler is not called
  // after this one.
  return 1;
}
// Warnings are dropped, and the 1 keeps them from the global handler too.
int warningProc(TIFF* /*tiff*/, void* /*user*/, const char* /*module*/, const char* /*format*/,
                va_list /*arguments*/) {
  return 1;
}

// Frees the options on every way out of readHeader; libtiff needs them no longer once the file is
// open.
struct OptionsFree {
  void operator()(TIFFOpenOptions* options) const { TIFFOpenOptionsFree(options); }
};

}  // namespace

TiffReader::TiffReader(ByteSource& source, std::uint32_t background, std::uint64_t mostPixels)
    : PictureReader(SignatureKind::Tiff, source, mostPixels), background_(background) {}

// TIFFClose still calls closeProc with this reader as its handle, so it runs here, while the
// members are alive.
TiffReader::~TiffReader() {
  if (tiff_ != nullptr) TIFFClose(tiff_);
}

// Reads at the library's own position and moves it by what was really got, so a short read near
// the end comes back as a short count. A failed read is also remembered in readFailed_, because
// libtiff would report it as if the file were damaged.
std::int64_t TiffReader::readFile(void* into, std::int64_t size) {
  if (size <= 0) return 0;
  const std::int64_t got = cursor_.source().readAt(offset_, static_cast<std::uint8_t*>(into),
                                                   static_cast<std::size_t>(size));
  if (got < 0) {
    readFailed_ = true;
    return -1;
  }
  offset_ += static_cast<std::uint64_t>(got);
  return got;
}

// A step backwards arrives as a huge unsigned number and the addition wraps to the right place:
// from 100, an offset of 2^64 - 4 with SEEK_CUR gives 96. The position is not held to the file's
// size.
std::uint64_t TiffReader::seekFile(std::uint64_t offset, int whence) {
  if (whence == SEEK_CUR) offset += offset_;
  if (whence == SEEK_END) offset += size_;
  offset_ = offset;
  return offset_;
}

void TiffReader::complain(const char* words) {
  // The library names the file first, and it was opened without a name.
  std::string_view text = words;
  if (text.starts_with(": ")) text.remove_prefix(2);
  // The first message stands; what libtiff says afterwards does not replace it.
  if (complaint_.empty()) complaint_ = text;
}

// Chooses what to report once a library call has failed: a failed read of the source comes before
// any talk of damage, then libtiff's own words, and `what` when it gave none.
Failure TiffReader::libraryFailure(const std::string& what) const {
  if (readFailed_) return fail(FailureKind::CannotOpen);
  return damaged(complaint_.empty() ? what : complaint_);
}

Failure TiffReader::readHeader() {
  // A TIFF's parts lie anywhere in it, in any order: a stream is read whole first.
  ByteSource& source = cursor_.source();
  source.holds(UINT64_MAX);
  // Set before the library opens the file, since seekFile counts SEEK_END from it.
  size_ = source.size();

  const std::unique_ptr<TIFFOpenOptions, OptionsFree> options(TIFFOpenOptionsAlloc());
  if (!options) throw std::bad_alloc();
  // No one allocation of the library's may pass what the picture may hold.
  TIFFOpenOptionsSetMaxSingleMemAlloc(options.get(), static_cast<tmsize_t>(budgetLeft()));
  // `this` comes back to errorProc as its user pointer, which keeps the messages of pictures read
  // at the same time apart.
  TIFFOpenOptionsSetErrorHandlerExtR(options.get(), errorProc, this);
  TIFFOpenOptionsSetWarningHandlerExtR(options.get(), warningProc, this);
  // "m": no mapping, every byte through the reads above.
  tiff_ = TIFFClientOpenExt("", "rm", this, readProc, writeProc, seekProc, closeProc, sizeProc,
                            mapProc, unmapProc, options.get());
  if (tiff_ == nullptr) return libraryFailure("its header cannot be read");

  std::uint32_t width = 0;
  std::uint32_t height = 0;
  if (TIFFGetField(tiff_, TIFFTAG_IMAGEWIDTH, &width) != 1 ||
      TIFFGetField(tiff_, TIFFTAG_IMAGELENGTH, &height) != 1) {
    return damaged("it gives no picture size");
  }
  width_ = width;
  height_ = height;
  // Later arithmetic counts on at least one row: std::clamp on the strip height needs an upper
  // bound no lower than 1.
  if (width_ == 0 || height_ == 0) return damaged("its picture has no pixels");
  if (Failure f = describeSamples()) return f;

  // The other images of the file, which the page does not draw.
  const tdir_t images = TIFFNumberOfDirectories(tiff_);
  // Three images leave 2 not drawn; the test keeps an answer of 0 from wrapping around.
  framesNotDrawn_.count = images > 1 ? images - 1 : 0;
  framesNotDrawn_.images = true;
  return {};
}

// Turns the tags into a layout, a row form and buffers. The order matters: the profile is adopted
// before the colour table is filled through colour_, describe comes before image_ is consulted,
// and hold is asked before the buffers that grow with the picture's height, a strip's or a tile's
// are made.
Failure TiffReader::describeSamples() {
  std::uint16_t bits = 1;
  std::uint16_t samples = 1;
  std::uint16_t format = SAMPLEFORMAT_UINT;
  std::uint16_t photometric = 0;
  std::uint16_t planar = PLANARCONFIG_CONTIG;
  std::uint16_t compression = COMPRESSION_NONE;
  TIFFGetFieldDefaulted(tiff_, TIFFTAG_BITSPERSAMPLE, &bits);
  TIFFGetFieldDefaulted(tiff_, TIFFTAG_SAMPLESPERPIXEL, &samples);
  TIFFGetFieldDefaulted(tiff_, TIFFTAG_SAMPLEFORMAT, &format);
  TIFFGetFieldDefaulted(tiff_, TIFFTAG_PLANARCONFIG, &planar);
  TIFFGetFieldDefaulted(tiff_, TIFFTAG_COMPRESSION, &compression);
  // Without this tag, three or more samples are taken for red, green and blue, fewer for grey with
  // 0 as black.
  if (TIFFGetField(tiff_, TIFFTAG_PHOTOMETRIC, &photometric) != 1) {
    photometric = samples >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISBLACK;
  }
  if (format == SAMPLEFORMAT_IEEEFP) {
    return unsupported("its samples are floating-point numbers, which the page cannot draw");
  }
  // Samples of the untyped kind, SAMPLEFORMAT_VOID, are read as unsigned numbers.
  if (format != SAMPLEFORMAT_UINT && format != SAMPLEFORMAT_VOID) {
    return unsupported("its samples are signed or complex numbers, which the page cannot draw");
  }
  bits_ = bits;
  samples_ = samples;
  // With one sample per pixel both arrangements store the same bytes, so it counts as a single
  // plane.
  separate_ = planar == PLANARCONFIG_SEPARATE && samples > 1;
  tiled_ = TIFFIsTiled(tiff_) != 0;
  bitsPerPixel_ = std::int64_t{bits} * samples;

  std::uint16_t inks = INKSET_CMYK;
  TIFFGetFieldDefaulted(tiff_, TIFFTAG_INKSET, &inks);
  switch (photometric) {
    case PHOTOMETRIC_PALETTE:
      layout_ = Layout::Palette;
      colourSamples_ = 1;
      break;
    case PHOTOMETRIC_MINISWHITE:
    case PHOTOMETRIC_MINISBLACK:
      layout_ = Layout::Grey;
      minIsWhite_ = photometric == PHOTOMETRIC_MINISWHITE;
      colourSamples_ = 1;
      break;
    case PHOTOMETRIC_RGB:
      layout_ = Layout::Rgb;
      colourSamples_ = 3;
      break;
    case PHOTOMETRIC_SEPARATED:
      // A CMYK pixel takes its inks from samples 0 to 3, so fewer than four cannot be drawn.
      if (inks != INKSET_CMYK || samples < 4) {
        return unsupported("its inks are not cyan, magenta, yellow and black");
      }
      layout_ = Layout::Cmyk;
      colourSamples_ = 4;
      break;
    case PHOTOMETRIC_YCBCR:
      if (compression == COMPRESSION_JPEG && bits == 8) {
        // The JPEG codec turns them into red, green and blue itself.
        TIFFSetField(tiff_, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
        // From here on the samples are treated as plain 8-bit RGB. The colour mode is set before
        // any row or tile size is asked for, because libtiff's answers depend on it.
        layout_ = Layout::Rgb;
        colourSamples_ = 3;
        samples_ = 3;
        separate_ = false;
        break;
      }
      // Any other YCbCr, such as an uncompressed one with reduced chroma, is left to libtiff's
      // conversion to RGBA.
      layout_ = Layout::Rgba;
      break;
    default:
      // Colour spaces not handled here, CIE L*a*b* for one, also go to libtiff, if TIFFRGBAImageOK
      // accepts them further down.
      layout_ = Layout::Rgba;
      break;
  }
  if (layout_ != Layout::Rgba) {
    // These bounds are for sample() and the colour tables; a picture that libtiff converts is not
    // held to them.
    if (bits_ == 0 || bits_ > 16) {
      return unsupported("it has " + std::to_string(bits_) + " bits per sample");
    }
    if (samples_ < colourSamples_) {
      return damaged("it has " + std::to_string(samples_) +
                     " samples per pixel, too few for its colours");
    }
    if (layout_ == Layout::Palette && bits_ > 8) {
      return unsupported("its colour table has more than 256 entries");
    }
    std::uint16_t extras = 0;
    std::uint16_t* kinds = nullptr;
    if (TIFFGetField(tiff_, TIFFTAG_EXTRASAMPLES, &extras, &kinds) == 1) {
      // The first extra sample marked as alpha is taken. Until one is found alphaSample_ is
      // negative, which later code reads as a picture without alpha.
      for (std::uint16_t i = 0; i < extras && alphaSample_ < 0; ++i) {
        if (kinds[i] == EXTRASAMPLE_ASSOCALPHA || kinds[i] == EXTRASAMPLE_UNASSALPHA) {
          // The extra samples are a pixel's last: with 4 samples of which 1 is extra, the first of
          // them is number 3.
          const unsigned at = samples_ - extras + i;
          // A count of extras that does not fit the pixel is caught here: 3 samples with 4 extras
          // wrap around to a huge number first and then reach 0, which is a colour's place.
          // Neither is taken for alpha.
          if (at >= colourSamples_ && at < samples_) {
            alphaSample_ = static_cast<int>(at);
            associatedAlpha_ = kinds[i] == EXTRASAMPLE_ASSOCALPHA;
          }
        }
      }
    }
  }

  std::uint16_t stored = ORIENTATION_TOPLEFT;
  TIFFGetFieldDefaulted(tiff_, TIFFTAG_ORIENTATION, &stored);
  // The tag's values 1 to 8 are cast straight to Orientation, so that enumeration has to keep the
  // tag's numbering. Any other value counts as upright.
  Orientation orientation =
      stored >= 1 && stored <= 8 ? static_cast<Orientation>(stored) : Orientation::Upright;

  std::uint32_t profileBytes = 0;
  void* profile = nullptr;
  if (TIFFGetField(tiff_, TIFFTAG_ICCPROFILE, &profileBytes, &profile) == 1 && profile != nullptr) {
    // libtiff's own conversion is of another colour space but for YCbCr, whose profile is RGB's.
    const bool rgbProfile = layout_ == Layout::Rgb || layout_ == Layout::Palette ||
                            (layout_ == Layout::Rgba && photometric == PHOTOMETRIC_YCBCR);
    if (rgbProfile || layout_ == Layout::Grey || layout_ == Layout::Cmyk) {
      adoptProfile({static_cast<const std::uint8_t*>(profile), profileBytes},
                   layout_ == Layout::Grey   ? StoredColours::Grey
                   : layout_ == Layout::Cmyk ? StoredColours::Cmyk
                                             : StoredColours::Rgb);
    }
  }

  // Shown, the form with two words a pixel, remains for whatever the cases below do not take:
  // pictures with alpha, grey of more than 8 bits, and what libtiff converts.
  RowForm form = RowForm::Shown;
  const bool alpha = alphaSample_ >= 0;
  if (layout_ == Layout::Rgba) {
    // libtiff's own conversion lays the picture out upright as it makes it.
    orientation = Orientation::Upright;
    // libtiff writes its reason here and expects room for 1024 characters.
    char why[1024] = {};
    if (TIFFRGBAImageOK(tiff_, why) != 1) return unsupported(why);
  } else if (!alpha && (layout_ == Layout::Palette || (layout_ == Layout::Grey && bits_ <= 8))) {
    // A number of at most 8 bits: its colour comes from a table. Alone in its pixel and of a
    // run's depth, it is handed on as stored.
    rowsAsStored_ = samples_ == 1 && (bits_ == 1 || bits_ == 2 || bits_ == 4 || bits_ == 8);
    // Grey of 6 bits, or of 4 bits beside an unmarked extra sample, has no run form of its own:
    // decodeRow unpacks each number into a byte.
    form = !rowsAsStored_ ? RowForm::Index8
           : bits_ == 1   ? RowForm::Index1
           : bits_ == 2   ? RowForm::Index2
           : bits_ == 4   ? RowForm::Index4
                          : RowForm::Index8;
  } else if ((layout_ == Layout::Rgb || layout_ == Layout::Cmyk) && !alpha) {
    form = RowForm::Bgr24;
  }
  if (Failure f = describe(width_, height_, form, orientation)) return f;

  if (layout_ == Layout::Palette) {
    std::uint16_t* red = nullptr;
    std::uint16_t* green = nullptr;
    std::uint16_t* blue = nullptr;
    if (TIFFGetField(tiff_, TIFFTAG_COLORMAP, &red, &green, &blue) != 1) {
      return damaged("its colour table is missing");
    }
    // Each of the three tables has one entry for every value a sample can take: 16 for 4 bits, 256
    // for 8.
    const std::size_t entries = std::size_t{1} << bits_;
    // Some writers store 8-bit entries in the 16-bit table: where none passes 255, they are read
    // as such, as libtiff's own conversion reads them.
    const bool eightBit =
        std::all_of(red, red + entries, [](std::uint16_t v) { return v < 256; }) &&
        std::all_of(green, green + entries, [](std::uint16_t v) { return v < 256; }) &&
        std::all_of(blue, blue + entries, [](std::uint16_t v) { return v < 256; });
    // Read as a 16-bit value, an entry of 255 would come out almost black; in a table of 8-bit
    // entries it is full brightness.
    for (std::size_t i = 0; i < entries; ++i) {
      const auto channel = [&](std::uint16_t v) { return eightBit ? v : reduce16(v); };
      image_.palette[i] = colour_.colour(rgb(channel(red[i]), channel(green[i]), channel(blue[i])));
    }
  } else if (layout_ == Layout::Grey && image_.kind == PixelKind::Indexed) {
    const std::uint32_t levels = 1u << bits_;
    for (std::uint32_t v = 0; v < levels; ++v) {
      const std::uint32_t level = eightBitSample(v, bits_);
      // The level is turned round before the profile sees it: in a 1-bit picture whose 0 is white,
      // 0 becomes 255 and 1 becomes 0.
      image_.palette[v] = colour_.grey(minIsWhite_ ? 255 - level : level);
    }
  }
  // Room for one row of 8-bit inks, so that the profile can convert a row in one call.
  if (layout_ == Layout::Cmyk && colour_.applies()) inks_.resize(std::uint64_t{width_} * 4);

  converted_.resize(rowBytes(form, width_));
  if (layout_ == Layout::Rgba) {
    // Reckoned in 64 bits: 65536 by 65536 pixels would come to 0 in 32.
    const std::uint64_t bytes = std::uint64_t{width_} * height_ * 4;
    if (Failure f = hold(width_, height_, bytes)) return f;
    rgba_.resize(std::uint64_t{width_} * height_);
    // Top-left order puts row 0 first, where decodeRow looks for it; libtiff's usual raster starts
    // at the bottom. The final 1 makes it stop at the first error.
    if (TIFFReadRGBAImageOriented(tiff_, width_, height_, rgba_.data(), ORIENTATION_TOPLEFT, 1) !=
        1) {
      return libraryFailure("its picture cannot be decoded");
    }
    return {};
  }
  const unsigned planes = separate_ ? samples_ : 1;
  // One pointer for each plane to its current row: three for RGB in separate planes, one when the
  // samples lie together.
  rows_.assign(planes, nullptr);
  if (!tiled_ && !separate_) {
    // Strips of whole pixels, a row at a time however tall the strip.
    const auto bytes = static_cast<std::uint64_t>(TIFFScanlineSize64(tiff_));
    if (bytes == 0) return libraryFailure("its rows cannot be sized");
    if (Failure f = hold(width_, height_, bytes)) return f;
    scanline_.resize(bytes);
    // Set once, since each scanline is read into the same buffer. bands_ stays empty, and
    // readStoredRow knows this case by that.
    rows_[0] = scanline_.bytes();
    return {};
  }
  // Otherwise a band of rows is held, each plane's: a row of tiles, or a strip of each plane,
  // where a row's samples lie in as many strips and decoding them by turns would start each strip
  // over at every row.
  std::uint64_t tileBytes = 0;
  if (tiled_) {
    std::uint32_t tileWidth = 0;
    std::uint32_t tileLength = 0;
    TIFFGetField(tiff_, TIFFTAG_TILEWIDTH, &tileWidth);
    TIFFGetField(tiff_, TIFFTAG_TILELENGTH, &tileLength);
    // A row of tiles is put together a tile's row at a time, each starting on a byte.
    const std::uint64_t tileRowBits = std::uint64_t{tileWidth} * bits_ * (separate_ ? 1 : samples_);
    if (tileWidth == 0 || tileLength == 0) return damaged("its tiles have no pixels");
    // A 1-bit tile 20 pixels wide has rows of 20 bits, and the next tile's row would have to begin
    // in the middle of the third byte.
    if (tileRowBits % 8 != 0) {
      return unsupported("its tiles are " + std::to_string(tileWidth) +
                         " pixels wide, whose rows end inside a byte");
    }
    tileWidth_ = tileWidth;
    bandRows_ = tileLength;
    // Rounded up: 1000 pixels in tiles of 256 take 4. The band's rows then hold 1024 pixels, of
    // which the first width_ are used.
    const std::uint64_t across = (std::uint64_t{width_} + tileWidth_ - 1) / tileWidth_;
    tileRowBytes_ = static_cast<std::uint64_t>(TIFFTileRowSize64(tiff_));
    tileBytes = static_cast<std::uint64_t>(TIFFTileSize64(tiff_));
    if (tileRowBytes_ == 0 || tileBytes == 0) return libraryFailure("its tiles cannot be sized");
    rowBytes_ = across * tileRowBytes_;
  } else {
    rowBytes_ = static_cast<std::uint64_t>(TIFFScanlineSize64(tiff_));
    if (rowBytes_ == 0) return libraryFailure("its rows cannot be sized");
    std::uint32_t rowsPerStrip = height_;
    TIFFGetFieldDefaulted(tiff_, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
    // A missing tag means one strip for the whole picture, given as a huge number and cut to the
    // height here. The lower bound of 1 keeps the divisions by bandRows_ valid when the tag says
    // 0.
    bandRows_ = std::clamp<std::uint32_t>(rowsPerStrip, 1, height_);
  }
  // The bands, and one tile as the library decodes it.
  const std::uint64_t bandBytes = std::uint64_t{bandRows_} * rowBytes_;
  // All planes' bands are held at the same time, and one tile beside them.
  if (Failure f = hold(width_, height_, std::uint64_t{planes} * bandBytes + tileBytes)) return f;
  bands_.assign(planes, std::vector<std::uint8_t>(bandBytes + kRowSlack));
  tile_.resize(tileBytes);
  return {};
}

// Fills the bands of all planes with the rows from `first` on, which must be a multiple of
// bandRows_: strips are decoded straight into place, tiles by way of tile_.
Failure TiffReader::readBand(std::uint64_t first) {
  const unsigned planes = separate_ ? samples_ : 1;
  for (unsigned p = 0; p < planes; ++p) {
    if (!tiled_) {
      // Strips are numbered plane after plane: 100 rows in strips of 16 make 7 strips a plane, so
      // strip 2 of plane 1 is number 9.
      const auto stripsPerPlane = static_cast<std::uint32_t>((height_ + bandRows_ - 1) / bandRows_);
      const auto strip = static_cast<std::uint32_t>(first / bandRows_);
      // The last strip may be shorter: from row 96 of 100, 4 rows are asked for and not 16.
      const std::uint64_t rows = std::min<std::uint64_t>(bandRows_, height_ - first);
      if (TIFFReadEncodedStrip(tiff_, p * stripsPerPlane + strip, bands_[p].data(),
                               static_cast<tmsize_t>(rows * rowBytes_)) < 0) {
        return libraryFailure("the file ends before the picture does");
      }
      continue;
    }
    const std::uint64_t across = (std::uint64_t{width_} + tileWidth_ - 1) / tileWidth_;
    for (std::uint64_t t = 0; t < across; ++t) {
      // A tile is named by a pixel inside it, here its top left one, and by its plane, which
      // libtiff heeds when the planes are separate.
      if (TIFFReadTile(tiff_, tile_.data(), static_cast<std::uint32_t>(t * tileWidth_),
                       static_cast<std::uint32_t>(first), 0, static_cast<std::uint16_t>(p)) < 0) {
        return libraryFailure("the file ends before the picture does");
      }
      // The tiles of a band lie side by side, so each tile row is copied to its own place in the
      // long row. Tiles at the bottom edge are stored at full height, hence bandRows_ rows even
      // where the picture has fewer left.
      for (std::uint32_t r = 0; r < bandRows_; ++r) {
        std::memcpy(bands_[p].data() + r * rowBytes_ + t * tileRowBytes_,
                    tile_.data() + r * tileRowBytes_, tileRowBytes_);
      }
    }
  }
  bandFirst_ = first;
  return {};
}

// Leaves rows_ pointing at row y of every plane; sample() and the loops of decodeRow read from
// there.
Failure TiffReader::readStoredRow(std::uint64_t y) {
  if (bands_.empty()) {
    // Compressed rows have to be read in order within a strip, which holds because decodeRow asks
    // for one row after the other.
    if (TIFFReadScanline(tiff_, scanline_.bytes(), static_cast<std::uint32_t>(y), 0) != 1) {
      return libraryFailure("the file ends before the picture does");
    }
    return {};
  }
  // With bands of 16 rows, row 35 lies in the band that starts at 32, at its row 3. A band is
  // decoded when its first row is wanted and then serves the rest.
  const std::uint64_t first = y / bandRows_ * bandRows_;
  if (first != bandFirst_) {
    if (Failure f = readBand(first)) return f;
  }
  for (std::size_t p = 0; p < rows_.size(); ++p) {
    rows_[p] = bands_[p].data() + (y - first) * rowBytes_;
  }
  return {};
}

// The stored number of sample s in pixel x, not scaled to 8 bits. In RGB stored together, sample 1
// of pixel 2 is number 7 of the row; in separate planes it is number 2 of plane 1.
std::uint32_t TiffReader::sample(std::uint64_t x, unsigned s) const {
  const std::uint8_t* plane = rows_[separate_ ? s : 0];
  const std::uint64_t i = separate_ ? x : x * samples_ + s;
  if (bits_ == 8) return plane[i];
  if (bits_ == 16) {
    std::uint16_t v = 0;
    std::memcpy(&v, plane + 2 * i, sizeof v);  // the library gives the machine's byte order
    return v;
  }
  // Packed from the high bit of each byte on, a sample at a time.
  const std::uint64_t bit = i * bits_;
  // A sample may cross bytes: the second one of 12 bits takes bits 12 to 23, the low half of byte
  // 1 and then all of byte 2.
  std::uint32_t v = 0;
  for (unsigned b = 0; b < bits_; ++b) {
    const std::uint64_t at = bit + b;
    v = v << 1 | ((plane[at / 8] >> (7 - at % 8)) & 1u);
  }
  return v;
}

std::uint32_t TiffReader::eight(std::uint32_t v) const {
  return eightBitSample(v, bits_);
}

// Each call yields the next row. `row` points into the reader's own buffers, and a later call may
// overwrite what it shows. The row number is not checked against the height here.
Failure TiffReader::decodeRow(const std::uint8_t*& row) {
  const std::uint64_t y = nextRow_++;
  if (layout_ == Layout::Rgba) {
    // ABGR words: red in the low byte, alpha in the high one, colours scaled by alpha.
    std::uint32_t* pairs = converted_.words();
    const std::uint32_t* in = rgba_.data() + y * width_;
    for (std::uint64_t x = 0; x < width_; ++x) {
      const std::uint32_t p = in[x];
      const std::uint32_t colour = colour_.colour(rgb(TIFFGetR(p), TIFFGetG(p), TIFFGetB(p)));
      const std::uint32_t a = TIFFGetA(p);
      pairs[2 * x] = colour;
      pairs[2 * x + 1] = overPremultiplied(colour, a, background_);
    }
    row = converted_.bytes();
    return {};
  }
  if (Failure f = readStoredRow(y)) return f;
  if (rowsAsStored_) {
    // No copy is made: the caller reads the scanline or the band itself.
    row = rows_[0];
    return {};
  }
  const bool alpha = alphaSample_ >= 0;
  const auto shownOf = [&](std::uint32_t colour, std::uint64_t x) {
    if (!alpha) return colour;
    const std::uint32_t a = eight(sample(x, static_cast<unsigned>(alphaSample_)));
    // Associated alpha means the colour has been multiplied by it already, so just the
    // background's share is added; otherwise both are weighted.
    return associatedAlpha_ ? overPremultiplied(colour, a, background_)
                            : composite(colour, a, background_);
  };
  const auto cmyk = [&](std::uint64_t x) {
    // One pixel at a time through the profile, for CMYK with alpha; without alpha the whole row is
    // converted further down.
    if (colour_.applies()) {
      const std::uint8_t ink[4] = {static_cast<std::uint8_t>(eight(sample(x, 0))),
                                   static_cast<std::uint8_t>(eight(sample(x, 1))),
                                   static_cast<std::uint8_t>(eight(sample(x, 2))),
                                   static_cast<std::uint8_t>(eight(sample(x, 3)))};
      std::uint8_t bgr[3] = {};
      colour_.cmyk(ink, bgr, 1);
      return rgb(bgr[2], bgr[1], bgr[0]);
    }
    const auto light = [&](unsigned s) { return 255 - eight(sample(x, s)); };
    const std::uint32_t k = light(3);
    // Each ink's light is dimmed by black's, and 127 rounds to the nearest: cyan 127 and black 55
    // leave 128 and 200, so red is (25600 + 127) / 255 = 100.
    return rgb((light(0) * k + 127) / 255, (light(1) * k + 127) / 255, (light(2) * k + 127) / 255);
  };
  const auto colourOf = [&](std::uint64_t x) {
    if (layout_ == Layout::Cmyk) return cmyk(x);
    if (layout_ == Layout::Rgb)
      return rgb(eight(sample(x, 0)), eight(sample(x, 1)), eight(sample(x, 2)));
    // Palette samples have at most 8 bits, so the mask changes no number; it holds the index to
    // the table's 256 entries.
    if (layout_ == Layout::Palette) return image_.palette[sample(x, 0) & 0xFF];
    const std::uint32_t level = eight(sample(x, 0));
    return colour_.grey(minIsWhite_ ? 255 - level : level);
  };
  // RGB's profile makes a row's colours sRGB all at once.
  const bool rgbTransformed = colour_.applies() && layout_ == Layout::Rgb;
  const bool plainRgb = image_.kind == PixelKind::Direct && layout_ == Layout::Rgb && !separate_;
  if (plainRgb && bits_ == 8) {
    // The common photo: 8-bit red, green, blue, turned to the runs' blue, green, red.
    const std::uint8_t* in = rows_[0];
    std::uint8_t* out = converted_.bytes();
    // Stepping by samples_ passes over extra samples that are not alpha: with 4 samples, the
    // fourth byte is left out.
    const unsigned step = samples_;
    for (std::uint64_t x = 0; x < width_; ++x, in += step) {
      out[3 * x] = in[2];
      out[3 * x + 1] = in[1];
      out[3 * x + 2] = in[0];
    }
  } else if (plainRgb && bits_ == 16) {
    // And a camera's or an editor's 16 bits a channel, each reduced.
    const std::uint8_t* in = rows_[0];
    std::uint8_t* out = converted_.bytes();
    const std::size_t step = std::size_t{2} * samples_;
    for (std::uint64_t x = 0; x < width_; ++x, in += step) {
      std::uint16_t rgb16[3];
      // Copied out, as a row of bytes need not be aligned for 16-bit reads.
      std::memcpy(rgb16, in, sizeof rgb16);
      out[3 * x] = static_cast<std::uint8_t>(reduce16(rgb16[2]));
      out[3 * x + 1] = static_cast<std::uint8_t>(reduce16(rgb16[1]));
      out[3 * x + 2] = static_cast<std::uint8_t>(reduce16(rgb16[0]));
    }
  } else if (image_.kind == PixelKind::Direct && layout_ == Layout::Cmyk && colour_.applies()) {
    std::uint8_t* ink = inks_.data();
    for (std::uint64_t x = 0; x < width_; ++x) {
      for (unsigned s = 0; s < 4; ++s)
        ink[4 * x + s] = static_cast<std::uint8_t>(eight(sample(x, s)));
    }
    colour_.cmyk(ink, converted_.bytes(), width_);
  } else if (image_.kind == PixelKind::Indexed) {
    std::uint8_t* out = converted_.bytes();
    // The number stays unscaled, because the colour table has an entry for each stored value.
    for (std::uint64_t x = 0; x < width_; ++x) out[x] = static_cast<std::uint8_t>(sample(x, 0));
  } else if (image_.kind == PixelKind::Direct) {
    // What is left takes the slower way by sample(): RGB in separate planes or of unusual depth
    // such as 12 bits, and CMYK without a profile.
    std::uint8_t* out = converted_.bytes();
    for (std::uint64_t x = 0; x < width_; ++x) {
      const std::uint32_t colour = colourOf(x);
      out[3 * x] = static_cast<std::uint8_t>(colour);
      out[3 * x + 1] = static_cast<std::uint8_t>(colour >> 8);
      out[3 * x + 2] = static_cast<std::uint8_t>(colour >> 16);
    }
  } else {
    std::uint32_t* pairs = converted_.words();
    // An index's or a grey sample's number is the sample; a colour's is the colour.
    const bool sampled = layout_ == Layout::Grey || layout_ == Layout::Palette;
    for (std::uint64_t x = 0; x < width_; ++x) {
      const std::uint32_t colour = colourOf(x);
      pairs[2 * x] = sampled ? sample(x, 0) : colour;
      // Under an RGB profile the second word is a placeholder, replaced below: alpha has to be
      // laid over the background after the colour has become sRGB.
      pairs[2 * x + 1] = rgbTransformed ? colour : shownOf(colour, x);
    }
    if (rgbTransformed) {
      // A step of 2 converts the first word of each pair; the second is then worked out from it.
      colour_.words(pairs, width_, 2);
      for (std::uint64_t x = 0; x < width_; ++x) {
        pairs[2 * x + 1] = shownOf(pairs[2 * x], x);
      }
    }
  }
  // The RGB loops that write BGR bytes meet here for their profile; CMYK rows have been through
  // theirs already.
  if (rgbTransformed && image_.kind == PixelKind::Direct) colour_.bgr(converted_.bytes(), width_);
  row = converted_.bytes();
  return {};
}

}  // namespace quorvel
