/*
 * Tells a picture's format from its first bytes and supplies what is needed to read it. The
 * sniffing function fetches the head of the source and runs the tests of a constant table in row
 * order, and the first match gives the kind. That kind is then the key for the other lookups: the
 * row it finds lists the libraries to open and holds the function that makes the reader. A kind
 * outside the table falls back to a separate row with no test, no libraries and no reader.
 */
#include "formats/formats.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <initializer_list>
#include <string>
#include <utility>

#include "avif/avif_reader.h"
#include "gif/gif_reader.h"
#include "heif/heif_reader.h"
#include "jpeg/jpeg_reader.h"
#include "jxl/jxl_reader.h"
#include "png/png_reader.h"
#include "tiff/tiff_reader.h"
#include "webp/webp_reader.h"

namespace quorvel {

namespace {

bool startsWith(const std::uint8_t* head, std::size_t size, std::size_t at,
                std::string_view bytes) {
  // The size is tested first, so a short file fails before memcmp could read past its bytes: three
  // bytes can't match a four-byte signature.
  return size >= at + bytes.size() && std::memcmp(head + at, bytes.data(), bytes.size()) == 0;
}

// ISO base media files: a "ftyp" box first, whose brand says what it holds.
bool hasBrand(const std::uint8_t* head, std::size_t size,
              std::initializer_list<std::string_view> brands) {
  // Bytes 0 to 3 are the box's size, 4 to 7 its type and 8 to 11 the major brand, so fewer than 12
  // bytes never match.
  return startsWith(head, size, 4, "ftyp") &&
         std::any_of(brands.begin(), brands.end(),
                     [&](std::string_view brand) { return startsWith(head, size, 8, brand); });
}

bool isBmp(const std::uint8_t* head, std::size_t size) {
  return startsWith(head, size, 0, "BM");
}
bool isPng(const std::uint8_t* head, std::size_t size) {
  return startsWith(head, size, 0, "\x89PNG\r\n\x1a\n");
}
bool isJpeg(const std::uint8_t* head, std::size_t size) {
  return startsWith(head, size, 0, "\xFF\xD8\xFF");
}
bool isGif(const std::uint8_t* head, std::size_t size) {
  return startsWith(head, size, 0, "GIF87a") || startsWith(head, size, 0, "GIF89a");
}
bool isWebp(const std::uint8_t* head, std::size_t size) {
  // Bytes 4 to 7 hold the RIFF chunk's length, which differs from file to file, so they are not
  // compared.
  return startsWith(head, size, 0, "RIFF") && startsWith(head, size, 8, "WEBP");
}
bool isTiff(const std::uint8_t* head, std::size_t size) {
  // The lengths are given because a view made from the bare literal stops at its first zero byte:
  // "MM\0*" would shrink to "MM".
  return startsWith(head, size, 0, std::string_view("II*\0", 4)) ||
         startsWith(head, size, 0, std::string_view("MM\0*", 4));
}
// Whether the "ftyp" box lists `brand` among its compatible ones (after the major brand and the
// minor version), as far as the first bytes hold it.
bool isCompatibleWith(const std::uint8_t* head, std::size_t size, std::string_view brand) {
  // Passing this test also means there are at least 8 bytes, so the size bytes below can be read.
  if (!startsWith(head, size, 4, "ftyp")) return false;
  // The box's size is big-endian and counts the whole box: 00 00 00 1C is 28.
  const std::size_t box =
      std::size_t{head[0]} << 24 | std::size_t{head[1]} << 16 | std::size_t{head[2]} << 8 | head[3];
  // Compatible brands start after the major brand (8) and the minor version (12). A box of 28
  // bytes is tried at 16, 20 and 24; one of fewer than 20 lists none.
  for (std::size_t at = 16; at + 4 <= std::min(box, size); at += 4) {
    if (startsWith(head, size, at, brand)) return true;
  }
  return false;
}
// An AVIF, also where its major brand is the general image file's (mif1, msf1) and it says it is
// an AVIF among its compatible brands.
bool isAvif(const std::uint8_t* head, std::size_t size) {
  return hasBrand(head, size, {"avif", "avis"}) ||
         (hasBrand(head, size, {"mif1", "msf1"}) &&
          (isCompatibleWith(head, size, "avif") || isCompatibleWith(head, size, "avis")));
}
bool isHeif(const std::uint8_t* head, std::size_t size) {
  // An AVIF may have mif1 as its major brand too, and the HEIF row is tried before the AVIF one,
  // so without the first test such a file would be taken for HEIF.
  return !isAvif(head, size) &&
         hasBrand(head, size, {"heic", "heix", "heim", "heis", "hevc", "hevx", "mif1", "msf1"});
}
// A bare codestream, or the container's signature box.
bool isJxl(const std::uint8_t* head, std::size_t size) {
  // Without its length the container's literal would end at its leading zero, leaving nothing to
  // compare, and any file would pass.
  return startsWith(head, size, 0, "\xFF\x0A") ||
         startsWith(head, size, 0, std::string_view("\0\0\0\x0CJXL \r\n\x87\n", 12));
}
bool isSvgFile(const std::uint8_t* head, std::size_t size) {
  return isSvg(std::string_view(reinterpret_cast<const char*>(head), size));
}

std::unique_ptr<PictureReader> withReaderOptions(std::unique_ptr<PictureReader> reader,
                                                 const Settings& settings) {
  // Done as soon as the reader is made, before a caller can read anything from it.
  if (!settings.reader.profiles) reader->drawStoredColours();
  return reader;
}
// One function for each reader type, all with the signature a row's makeReader needs; Reader must
// be constructible from source, background and pixel limit.
template <class Reader>
std::unique_ptr<PictureReader> withBackground(ByteSource& source, const Settings& settings) {
  return withReaderOptions(
      std::make_unique<Reader>(source, settings.style.backgroundColor, settings.reader.mostPixels),
      settings);
}
// JpegReader's constructor takes no background, so the template above does not fit it.
std::unique_ptr<PictureReader> jpegReader(ByteSource& source, const Settings& settings) {
  return withReaderOptions(std::make_unique<JpegReader>(source, settings.reader.mostPixels),
                           settings);
}

// A format's libraries: its own, and libexif for the orientation its pictures may carry.
constexpr std::array kPngLibraries = {PictureLibrary::Spng, PictureLibrary::Exif};
// The rows keep spans of these arrays, not copies, so the arrays must live as long as the table.
constexpr std::array kJpegLibraries = {PictureLibrary::Jpeg, PictureLibrary::Exif};
constexpr std::array kGifLibraries = {PictureLibrary::Gif};
constexpr std::array kWebpLibraries = {PictureLibrary::Webp, PictureLibrary::WebpDemux,
                                       PictureLibrary::Exif};
constexpr std::array kTiffLibraries = {PictureLibrary::Tiff};
constexpr std::array kHeifLibraries = {PictureLibrary::Heif};
constexpr std::array kAvifLibraries = {PictureLibrary::Avif};
constexpr std::array kJxlLibraries = {PictureLibrary::Jxl, PictureLibrary::JxlThreads};

// An SVG's <svg> may come after an XML declaration: it is tried last.
const std::array<FormatRow, 10> kFormats = {{
    {SignatureKind::Bmp, "BMP", isBmp, {}, nullptr},
    {SignatureKind::Png, "PNG", isPng, kPngLibraries, withBackground<PngReader>},
    {SignatureKind::Jpeg, "JPEG", isJpeg, kJpegLibraries, jpegReader},
    {SignatureKind::Gif, "GIF", isGif, kGifLibraries, withBackground<GifReader>},
    {SignatureKind::Webp, "WebP", isWebp, kWebpLibraries, withBackground<WebpReader>},
    {SignatureKind::Tiff, "TIFF", isTiff, kTiffLibraries, withBackground<TiffReader>},
    {SignatureKind::Heif, "HEIF", isHeif, kHeifLibraries, withBackground<HeifReader>},
    {SignatureKind::Avif, "AVIF", isAvif, kAvifLibraries, withBackground<AvifReader>},
    {SignatureKind::Jxl, "JPEG XL", isJxl, kJxlLibraries, withBackground<JxlReader>},
    {SignatureKind::Svg, "SVG", isSvgFile, {}, nullptr},
}};

// Kept out of kFormats because signatureOf calls each row's test without checking it for null.
const FormatRow kUnknown = {SignatureKind::Unknown, "unknown", nullptr, {}, nullptr};

}  // namespace

std::span<const FormatRow> formatTable() {
  return kFormats;
}

const FormatRow& formatOf(SignatureKind kind) {
  for (const FormatRow& row : kFormats) {
    if (row.kind == kind) return row;
  }
  return kUnknown;
}

SignatureKind signatureOf(const std::uint8_t* head, std::size_t size) {
  for (const FormatRow& row : kFormats) {
    if (row.matches(head, size)) return row.kind;
  }
  return SignatureKind::Unknown;
}

SignatureKind sniff(ByteSource& source, bool& empty) {
  std::uint8_t head[kSignatureBytes];
  // Has a stream read on far enough for the signatures. The answer is ignored, as a shorter file
  // is judged by the bytes it has.
  source.holds(sizeof head);
  const std::int64_t n = source.readAt(0, head, sizeof head);
  // A read error (-1) is not an empty source: `empty` stays false and the kind comes out Unknown.
  empty = n == 0;
  return signatureOf(head, n > 0 ? static_cast<std::size_t>(n) : 0);
}

// Libraries are opened in the row's order and the first that fails ends the loop. A kind that
// lists none, such as BMP, succeeds at once.
Failure openLibrariesOf(SignatureKind kind) {
  for (const PictureLibrary library : formatOf(kind).libraries) {
    std::string reason = openPictureLibrary(library);
    // An empty reason means that the library was opened.
    if (!reason.empty()) {
      return libraryFailure(FailureKind::Unsupported, static_cast<std::int64_t>(kind),
                            std::move(reason));
    }
  }
  return {};
}

std::unique_ptr<PictureReader> readerFor(SignatureKind kind, ByteSource& source,
                                         const Settings& settings) {
  const FormatRow& row = formatOf(kind);
  return row.makeReader != nullptr ? row.makeReader(source, settings) : nullptr;
}

}  // namespace quorvel
