// Any bytes through the whole conversion, in memory, with both settings. Each input must either be
// refused with one of the program's messages (a BMP before a byte of the page exists; a picture a
// library decodes may be found damaged part way, whose page a run abandons), or give a page of the
// right shape whose size stays within a fixed multiple of the input (a BMP) or of its pixels. An
// animation's frames after the first are walked too, as its reader hands them out.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "app/messages.h"
#include "core/version.h"
#include "formats/formats.h"
#include "page/conversion.h"
#include "pixels/picture_reader.h"

namespace {

using quorvel::Failure;
using quorvel::FailureKind;
using quorvel::Formats;
using quorvel::Settings;

[[noreturn]] void broken(const char* property, const std::string& page) {
  std::fprintf(stderr, "property broken: %s\npage (%zu bytes): %.2000s\n", property, page.size(),
               page.c_str());
  std::abort();
}

#define REQUIRE(condition) \
  if (!(condition)) broken(#condition, page)

constexpr std::string_view kPath = "fuzz.bmp";
const std::string kClosing =
    "</font>\r\n\r\n\r\n<br><br><font color = \"blue\">Automaticly generated with Quorvel ver. " +
    std::string(quorvel::kVersion) +
    " </font><br>\r\n<font color=\"D7D7D7\"><br>Original file information:<br>\r\n"
    "File name: fuzz.bmp Size: ";
constexpr std::string_view kTag = "</font><font color=";
// The most a page can hold per byte of input: eight 1-bit pixels of two digits, each opening a
// tag (8 × 28 bytes), and a line break per row of at least one byte.
constexpr std::size_t kBytesPerInputByte = 8 * 28 + 6;
// RLE in the option command line: at most 256 pixels per byte of codes (the reader refuses more),
// each a tag and two digits and perhaps a row of its own.
constexpr std::size_t kBytesPerEncodedByte = std::size_t{256} * (28 + 6);
constexpr std::size_t kFrameBytes = 1024;
// Pictures of compressed formats: each pixel a tag and two digits, each row a line break. Their
// pixels are kept few, so that an input stays quick to check.
constexpr std::size_t kBytesPerPixel = 28 + 2;
constexpr std::uint64_t kMostPixels = std::uint64_t{1} << 18;

// Whether the input is one that a picture library decodes.
bool decodedByALibrary(std::span<const std::uint8_t> bytes) {
  return bytes.size() < 2 || bytes[0] != 'B' || bytes[1] != 'M';
}

// A photo, which the classic command line too reads through its library, into the styled page.
bool isPhoto(std::span<const std::uint8_t> bytes) {
  return quorvel::isPhotoFormat(
      quorvel::signatureOf(bytes.data(), std::min(bytes.size(), quorvel::kSignatureBytes)));
}

bool isInputRefusal(FailureKind kind) {
  switch (kind) {
    case FailureKind::Truncated:
    case FailureKind::InvalidSize:
    case FailureKind::PixelsInsideHeaders:
    case FailureKind::Compressed:
    case FailureKind::SixteenBit:
    case FailureKind::UnsupportedDepth:
    case FailureKind::UnsupportedHeaderSize:
    case FailureKind::TopDownRle:
    case FailureKind::NotBmp:
    case FailureKind::BadMasks:
    case FailureKind::Damaged:
    case FailureKind::Unsupported:
    case FailureKind::TooLarge:
    case FailureKind::Empty:
      return true;
    default:
      return false;
  }
}

void checkRow(std::string_view row, long width, bool widened, const std::string& page) {
  long digits = 0;
  std::size_t i = 0;
  while (i < row.size()) {
    if (row.substr(i, kTag.size()) == kTag) {
      const std::string_view colour = row.substr(i + kTag.size(), 7);
      REQUIRE(colour.size() == 7 && colour[6] == '>');
      for (const char c : colour.substr(0, 6))
        REQUIRE((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'));
      i += kTag.size() + 7;
      continue;
    }
    REQUIRE(row[i] >= '0' && row[i] <= '9');
    // With widening every number is 10 to 19: a 1, then its digit.
    if (widened && digits % 2 == 0) REQUIRE(row[i] == '1');
    ++digits;
    ++i;
  }
  REQUIRE(digits == width * (widened ? 2 : 1));
}

void checkPage(const std::string& page, std::size_t inputSize, bool library,
               const Settings& settings) {
  char background[8];
  std::snprintf(background, sizeof background, "%06x", settings.style.backgroundColor);
  const std::string head =
      "<html>\r\n<head><title>fuzz.bmp</title></head>\r\n<body bgcolor=" + std::string(background) +
      "><font size = 1><font color=0>";
  REQUIRE(page.starts_with(head));
  REQUIRE(page.ends_with("</body>"));
  if (!library) {
    REQUIRE(page.size() <= kFrameBytes + (settings.reader.formats == Formats::Every
                                              ? kBytesPerEncodedByte
                                              : kBytesPerInputByte) *
                                             inputSize);
  }

  const std::size_t closing = page.find(kClosing, head.size());
  REQUIRE(closing != std::string::npos);
  long size = 0;
  long width = 0;
  long height = 0;
  int bits = 0;
  char end[32] = {};
  REQUIRE(std::sscanf(page.c_str() + closing + kClosing.size(),
                      "%ld bytes Width - %ld, Height - %ld Bits per pixel: %d %31s", &size, &width,
                      &height, &bits, end) == 5);
  REQUIRE(std::string_view(end) == "</font></body>");

  // One line per row, each opened by a line break.
  std::string_view body(page.data() + head.size(), closing - head.size());
  const long rows = height < 0 ? -height : height;
  long seen = 0;
  while (!body.empty()) {
    REQUIRE(body.starts_with("<br>\r\n"));
    body.remove_prefix(6);
    const std::size_t next = body.find("<br>\r\n");
    checkRow(body.substr(0, next), width, settings.style.digitOffset != 0, page);
    body.remove_prefix(next == std::string_view::npos ? body.size() : next);
    ++seen;
  }
  REQUIRE(seen == rows);
  if (library) {
    REQUIRE(page.size() <=
            kFrameBytes + static_cast<std::size_t>(rows) *
                              (static_cast<std::size_t>(width) * kBytesPerPixel + 6));
  }
}

// Takes every run and keeps nothing: the frames after the first are what is walked.
struct DroppingSink {
  static bool beginRow() { return true; }
  template <class Run>
  void putRun(const Run& run) {
    pixels += run.count;
  }
  std::uint64_t pixels = 0;
};

// An animation's frames after the first, as its reader hands them out: each one refused with
// one of the program's failures, or whole, every row of its own width.
void walkFrames(std::span<const std::uint8_t> bytes, const quorvel::ReaderOptions& reader) {
  const std::string page;
  quorvel::MemorySource source(bytes);
  bool empty = false;
  const quorvel::SignatureKind kind = quorvel::sniff(source, empty);
  const Settings settings{
      .style = {quorvel::kBlackBackground, 0}, .styled = {}, .fit = {}, .reader = reader};
  const std::unique_ptr<quorvel::PictureReader> picture =
      quorvel::readerFor(kind, source, settings);
  if (!picture || picture->readHeader()) return;
  DroppingSink sink;
  if (quorvel::pourRows(*picture, sink)) return;
  REQUIRE(sink.pixels == picture->image().width * picture->image().rows);
  constexpr int kFramesWalked = 16;
  for (int n = 0; n < kFramesWalked; ++n) {
    bool more = false;
    if (const Failure f = picture->nextFrame(more)) {
      REQUIRE(isInputRefusal(f.kind));
      return;
    }
    if (!more) return;
    const quorvel::FrameInfo& frame = picture->frame();
    for (std::uint32_t y = 0; y < frame.height; ++y) {
      const std::uint32_t* pairs = nullptr;
      if (const Failure f = picture->nextFrameRow(pairs)) {
        REQUIRE(isInputRefusal(f.kind));
        return;
      }
      // The row's last pixel is read, for the sanitizers to see that it is there.
      if (frame.width > 0) REQUIRE(pairs != nullptr && pairs[2 * frame.width - 1] != 0xDEADBEEF);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto bytes = std::span<const std::uint8_t>(data, size);
  // The classic command line and the option one, which reads RLE and bit fields too.
  for (const Formats formats : {Formats::Classic, Formats::Every}) {
    const bool photo = formats == Formats::Classic && isPhoto(bytes);
    const bool library = photo || (formats == Formats::Every && decodedByALibrary(bytes));
    const quorvel::ReaderOptions reader{formats, kMostPixels};
    if (library) walkFrames(bytes, reader);
    // Fitted to a few columns: refused exactly when the page itself is, and framed the same way.
    {
      Settings settings{
          .style = {quorvel::kBlackBackground, 10}, .styled = {}, .fit = {}, .reader = reader};
      std::string page;
      std::string fitted;
      const Failure plain = quorvel::convertBytes(bytes, kPath, settings, page);
      settings.fit.columns = size > 0 ? 1 + data[size - 1] % 16 : 3;
      const Failure fit = quorvel::convertBytes(bytes, kPath, settings, fitted);
      REQUIRE(plain.kind == fit.kind);
      REQUIRE(fit ? fitted.empty() || library
                  : fitted.ends_with(photo ? "</body>\n</html>\n" : "</body>") &&
                        (library || fitted.size() <= kFrameBytes + kBytesPerEncodedByte * size));
    }
    // The styled page, filled and fitted or not: refused exactly when the classic one is, and
    // whole when it is made.
    if (formats == Formats::Every) {
      Settings settings{
          .style = {quorvel::kBlackBackground, 10}, .styled = {}, .fit = {}, .reader = reader};
      std::string styled;
      std::string classic;
      const Failure plain = quorvel::convertBytes(bytes, kPath, settings, classic);
      // What REQUIRE shows when it fails.
      const std::string& page = styled;
      settings.style.markup = quorvel::Markup::Styled;
      settings.styled.fill = size > 0 && (data[0] & 1) != 0;
      settings.fit.columns = size > 1 && (data[1] & 1) != 0 ? 1 + data[size - 1] % 16 : 0;
      const Failure failure = quorvel::convertBytes(bytes, kPath, settings, styled);
      REQUIRE(failure.kind == plain.kind);
      REQUIRE(failure ? styled.empty() || library : styled.ends_with("</body>\n</html>\n"));
    }
    for (const Settings settings :
         {Settings{
              .style = {quorvel::kBlackBackground, 0}, .styled = {}, .fit = {}, .reader = reader},
          Settings{.style = {quorvel::kWhiteBackground, 10},
          .styled = {},
          .fit = {},
          .reader = reader}}) {
      std::string page;
      const Failure failure = quorvel::convertBytes(bytes, kPath, settings, page);
      if (failure) {
        // A BMP is checked whole before the first byte of the page.
        REQUIRE(page.empty() || library);
        REQUIRE(isInputRefusal(failure.kind));
        REQUIRE(!quorvel::messages::failure(failure, kPath, "fuzz.html").empty());
      } else if (photo) {
        REQUIRE(page.ends_with("</body>\n</html>\n"));
      } else {
        checkPage(page, size, library, settings);
      }
    }
  }
  return 0;
}
