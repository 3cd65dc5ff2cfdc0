#include "jpeg/jpeg_reader.h"

// jpeglib.h needs FILE and size_t declared first.
#include <csetjmp>
#include <cstddef>
#include <cstdio>

#include <jpeglib.h>
// After jpeglib.h, which it needs.
#include <jerror.h>

#include <algorithm>
#include <array>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "pixels/exif_orientation.h"

namespace quorvel {

namespace {

constexpr std::size_t kInputBufferSize = std::size_t{64} * 1024;
// A progressive picture of more scans than this is refused: each scan goes over every block, and
// a small file of thousands of scans would take minutes. libjpeg-turbo's own fuzzers stop at 500,
// as djpeg -maxscans lets its users.
constexpr int kMostScans = 500;
// Our own codes, past the library's: a picture of too many scans, and one of more markers the
// page does not use than a reader passes over.
constexpr int kTooManyScans = -1;
constexpr int kPassedOverTooMuch = -2;

}  // namespace

// The library reports an error by calling error_exit, which must not return: it jumps back to
// the call that set `jump`. Only the library's own frames lie in between, so no destructor is
// skipped. Warnings of data that ends early count as damage, not as a picture padded with grey.
struct JpegReader::Decoder {
  jpeg_decompress_struct info{};  // first: the library's pointer to it is a pointer to this
  jpeg_error_mgr errors{};
  jpeg_source_mgr source{};
  std::jmp_buf jump{};
  char message[JMSG_LENGTH_MAX] = {};
  bool damagedData = false;
  int errorCode = 0;  // of the error that ended a call
  SourceCursor* cursor = nullptr;
  std::array<JOCTET, kInputBufferSize> input{};
  bool created = false;
  jpeg_progress_mgr progress{};
  // The first Exif APP1 marker's data, the one the orientation is read from; every other APP1 is
  // skipped, not saved: the library would hold every one, beyond max_memory_to_use.
  std::vector<std::uint8_t> exif;
  // The ICC profile's APP2 chunks as they come, each with its sequence number and count.
  struct IccChunk {
    unsigned number;
    unsigned count;
    std::vector<std::uint8_t> bytes;
  };
  std::vector<IccChunk> icc;
  std::uint64_t iccBytes = 0;
  bool iccDamaged = false;
  // The bytes of markers skipped, wherever they lie in the file.
  std::uint64_t skipped = 0;

  ~Decoder() {
    if (created) jpeg_destroy_decompress(&info);
  }

  static Decoder& of(j_common_ptr info) { return *reinterpret_cast<Decoder*>(info); }
  static void exitWithError(j_common_ptr info) {
    Decoder& self = of(info);
    info->err->format_message(info, self.message);
    self.errorCode = info->err->msg_code;
    std::longjmp(self.jump, 1);
  }
  static void noteMessage(j_common_ptr info, int level) {
    // Level -1 is a warning; the data ending early, or a segment cut short, is damage.
    if (level == -1 &&
        (info->err->msg_code == JWRN_JPEG_EOF || info->err->msg_code == JWRN_HIT_MARKER)) {
      Decoder& self = of(info);
      if (!self.damagedData) info->err->format_message(info, self.message);
      self.damagedData = true;
    }
  }
  static void initSource(j_decompress_ptr /*info*/) {}
  static boolean fillInput(j_decompress_ptr info) {
    Decoder& self = of(reinterpret_cast<j_common_ptr>(info));
    const std::size_t n = self.cursor->read(self.input.data(), self.input.size());
    if (n == 0) {
      // As the library's own sources do: a warning, and an end-of-image marker to stop at.
      WARNMS(info, JWRN_JPEG_EOF);
      self.input[0] = 0xFF;
      self.input[1] = JPEG_EOI;
      info->src->next_input_byte = self.input.data();
      info->src->bytes_in_buffer = 2;
      return TRUE;
    }
    info->src->next_input_byte = self.input.data();
    info->src->bytes_in_buffer = n;
    return TRUE;
  }
  static void skipInput(j_decompress_ptr info, long count) {
    Decoder& self = of(reinterpret_cast<j_common_ptr>(info));
    if (count > 0) self.skipped += static_cast<std::uint64_t>(count);
    if (self.skipped > kMostPassedOver) {
      self.errorCode = kPassedOverTooMuch;
      std::longjmp(self.jump, 1);
    }
    while (count > 0) {
      const auto held = static_cast<long>(info->src->bytes_in_buffer);
      if (count <= held) {
        info->src->next_input_byte += count;
        info->src->bytes_in_buffer -= static_cast<std::size_t>(count);
        return;
      }
      count -= held;
      info->src->bytes_in_buffer = 0;
      fillInput(info);
    }
  }
  static void termSource(j_decompress_ptr /*info*/) {}

  static unsigned nextByte(j_decompress_ptr info) {
    if (info->src->bytes_in_buffer == 0) fillInput(info);
    --info->src->bytes_in_buffer;
    return *info->src->next_input_byte++;
  }
  static boolean readApp1(j_decompress_ptr info) {
    Decoder& self = of(reinterpret_cast<j_common_ptr>(info));
    const unsigned high = nextByte(info);
    long length = static_cast<long>(high << 8 | nextByte(info)) - 2;
    static constexpr std::string_view kExif("Exif\0\0", 6);
    if (self.exif.empty() && length >= static_cast<long>(kExif.size())) {
      std::vector<std::uint8_t> data(static_cast<std::size_t>(length));
      for (std::uint8_t& byte : data) byte = static_cast<std::uint8_t>(nextByte(info));
      if (std::string_view(reinterpret_cast<const char*>(data.data()), kExif.size()) == kExif) {
        self.exif = std::move(data);
      }
      return TRUE;
    }
    if (length > 0) skipInput(info, length);
    return TRUE;
  }
  static boolean readApp2(j_decompress_ptr info) {
    Decoder& self = of(reinterpret_cast<j_common_ptr>(info));
    const unsigned high = nextByte(info);
    long length = static_cast<long>(high << 8 | nextByte(info)) - 2;
    static constexpr std::string_view kIcc("ICC_PROFILE\0", 12);
    if (length < static_cast<long>(kIcc.size()) + 2) {
      if (length > 0) skipInput(info, length);
      return TRUE;
    }
    std::array<char, 12> name{};
    for (char& c : name) c = static_cast<char>(nextByte(info));
    length -= static_cast<long>(name.size());
    if (std::string_view(name.data(), name.size()) != kIcc) {
      skipInput(info, length);
      return TRUE;
    }
    const unsigned number = nextByte(info);
    const unsigned count = nextByte(info);
    length -= 2;
    self.iccBytes += static_cast<std::uint64_t>(length);
    if (self.iccBytes > kMostPassedOver || self.icc.size() >= 255) {
      self.iccDamaged = true;
      skipInput(info, length);
      return TRUE;
    }
    std::vector<std::uint8_t> data(static_cast<std::size_t>(length));
    for (std::uint8_t& byte : data) byte = static_cast<std::uint8_t>(nextByte(info));
    self.icc.push_back({number, count, std::move(data)});
    return TRUE;
  }
  // The profile of the chunks, each of the count there once, in order of their numbers; none
  // when they are not all there.
  std::vector<std::uint8_t> iccProfile() {
    std::vector<std::uint8_t> profile;
    const std::size_t count = icc.empty() ? 0 : icc.front().count;
    if (iccDamaged || count != icc.size()) return profile;
    for (unsigned number = 1; number <= count; ++number) {
      const auto chunk = std::find_if(icc.begin(), icc.end(), [&](const IccChunk& c) {
        return c.number == number && c.count == count;
      });
      if (chunk == icc.end()) return {};
      profile.insert(profile.end(), chunk->bytes.begin(), chunk->bytes.end());
    }
    return profile;
  }
  static void countScans(j_common_ptr info) {
    const auto* decompress = reinterpret_cast<j_decompress_ptr>(info);
    if (decompress->input_scan_number > kMostScans) {
      Decoder& self = of(info);
      self.errorCode = kTooManyScans;
      std::longjmp(self.jump, 1);
    }
  }
};

JpegReader::JpegReader(ByteSource& source, std::uint64_t mostPixels)
    : PictureReader(SignatureKind::Jpeg, source, mostPixels) {}

JpegReader::~JpegReader() = default;

Failure JpegReader::readHeader() {
  decoder_ = std::make_unique<Decoder>();
  Decoder& d = *decoder_;
  d.cursor = &cursor_;
  d.info.err = jpeg_std_error(&d.errors);
  d.errors.error_exit = Decoder::exitWithError;
  d.errors.emit_message = Decoder::noteMessage;
  if (setjmp(d.jump) != 0) return failed();
  jpeg_create_decompress(&d.info);
  d.created = true;
  // Before the library allocates for the picture: what it may hold (a progressive picture's
  // coefficients, above all), with no backing store beyond it.
  d.info.mem->max_memory_to_use = static_cast<long>(kHeldPictureBudget);
  d.source.init_source = Decoder::initSource;
  d.source.fill_input_buffer = Decoder::fillInput;
  d.source.skip_input_data = Decoder::skipInput;
  d.source.resync_to_restart = jpeg_resync_to_restart;
  d.source.term_source = Decoder::termSource;
  d.info.src = &d.source;
  jpeg_set_marker_processor(&d.info, JPEG_APP0 + 1, Decoder::readApp1);
  jpeg_set_marker_processor(&d.info, JPEG_APP0 + 2, Decoder::readApp2);
  d.progress.progress_monitor = Decoder::countScans;
  d.info.progress = &d.progress;
  // Whatever comes before the first scan is passed over as it comes, garbage between markers too.
  cursor_.stopAfter(kMostPassedOver);
  jpeg_read_header(&d.info, TRUE);
  if (d.damagedData) return damaged(d.message);
  cursor_.goOn();

  width_ = d.info.image_width;
  height_ = d.info.image_height;
  bitsPerPixel_ = std::int64_t{8} * d.info.num_components;
  switch (d.info.jpeg_color_space) {
    case JCS_GRAYSCALE:
      d.info.out_color_space = JCS_GRAYSCALE;
      break;
    case JCS_CMYK:
    case JCS_YCCK:
      d.info.out_color_space = JCS_CMYK;
      cmyk_ = true;
      invertedCmyk_ = d.info.saw_Adobe_marker != 0;
      break;
    default:
      d.info.out_color_space = JCS_EXT_BGR;
      break;
  }
  const Orientation orientation =
      d.exif.empty() ? Orientation::Upright : exifOrientation({d.exif.data(), d.exif.size()});
  const StoredColours stored = d.info.out_color_space == JCS_GRAYSCALE ? StoredColours::Grey
                               : !cmyk_                                ? StoredColours::Rgb
                               : invertedCmyk_                         ? StoredColours::InvertedCmyk
                                                                       : StoredColours::Cmyk;
  if (!d.icc.empty() || d.iccDamaged) {
    const std::vector<std::uint8_t> profile = d.iccProfile();
    adoptProfile(profile, stored);
    d.icc.clear();
  }
  RowForm form = RowForm::Bgr24;
  if (d.info.out_color_space == JCS_GRAYSCALE) {
    // A grey sample's number is the sample; its colour that grey.
    form = RowForm::Index8;
    for (std::uint32_t v = 0; v < 256; ++v) image_.palette[v] = colour_.grey(v);
  }
  if (Failure f = describe(width_, height_, form, orientation)) return f;
  // A turned picture is held beside what the library holds: the library gets what is left.
  d.info.mem->max_memory_to_use = static_cast<long>(budgetLeft());

  jpeg_start_decompress(&d.info);
  if (d.damagedData) return damaged(d.message);
  scanline_.resize(static_cast<std::uint64_t>(width_) *
                   static_cast<unsigned>(d.info.output_components));
  if (cmyk_) converted_.resize(static_cast<std::uint64_t>(width_) * 3);
  return {};
}

Failure JpegReader::failed() const {
  const Decoder& d = *decoder_;
  switch (d.errorCode) {
    case kPassedOverTooMuch:
      return passedOverTooMuch();
    case kTooManyScans:
      return tooLargeFailure(
          format_, width_, height_,
          "it has more than " + std::to_string(kMostScans) + " progressive scans");
    case JERR_BAD_PRECISION:
    case JERR_NOT_COMPILED:
    case JERR_CONVERSION_NOTIMPL:
      return unsupported(d.message);
    case JERR_OUT_OF_MEMORY:
      // The system had no more to give: the run cannot go on, whatever the picture.
      throw std::bad_alloc();
    case JERR_NO_BACKING_STORE: {
      // What it would hold passes max_memory_to_use, and there is nowhere else to put it.
      return tooLargeFailure(
          format_, width_, height_,
          "it needs more than the " +
              std::to_string(static_cast<std::uint64_t>(d.info.mem->max_memory_to_use) >> 20) +
              " MiB the decoder may hold");
    }
    default:
      return damaged(d.message);
  }
}

Failure JpegReader::decodeRow(const std::uint8_t*& row) {
  Decoder& d = *decoder_;
  if (setjmp(d.jump) != 0) return failed();
  JSAMPROW rows[1] = {scanline_.bytes()};
  if (jpeg_read_scanlines(&d.info, rows, 1) != 1 || d.damagedData) {
    return damaged(d.damagedData ? d.message : "no more scanlines");
  }
  // Up to the end-of-image marker, where the picture's bytes end: what the source read ahead of
  // it is not the picture's.
  if (d.info.output_scanline == d.info.output_height) {
    jpeg_finish_decompress(&d.info);
    cursor_.source().endsAt(cursor_.offset() - d.info.src->bytes_in_buffer);
  }
  if (!cmyk_) {
    if (colour_.applies()) colour_.bgr(scanline_.bytes(), width_);
    row = scanline_.bytes();
    return {};
  }
  const std::uint8_t* in = scanline_.bytes();
  std::uint8_t* out = converted_.bytes();
  if (colour_.applies()) {
    colour_.cmyk(in, out, width_);
    row = converted_.bytes();
    return {};
  }
  // Ink to light: each colour channel is what its ink and the black leave of it.
  for (std::size_t x = 0; x < width_; ++x) {
    std::uint32_t c = in[4 * x];
    std::uint32_t m = in[4 * x + 1];
    std::uint32_t y = in[4 * x + 2];
    std::uint32_t k = in[4 * x + 3];
    if (!invertedCmyk_) {
      c = 255 - c;
      m = 255 - m;
      y = 255 - y;
      k = 255 - k;
    }
    out[3 * x] = static_cast<std::uint8_t>((y * k + 127) / 255);
    out[3 * x + 1] = static_cast<std::uint8_t>((m * k + 127) / 255);
    out[3 * x + 2] = static_cast<std::uint8_t>((c * k + 127) / 255);
  }
  row = converted_.bytes();
  return {};
}

}  // namespace quorvel
