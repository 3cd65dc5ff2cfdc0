#include "page/digit_page.h"

#include <memory>
#include <optional>
#include <vector>

#include "bmp/row_walk.h"
#include "page/box_fitter.h"
#include "page/colour_run_encoder.h"
#include "page/file_output.h"
#include "page/file_source.h"
#include "page/output_name.h"
#include "page/page_frame.h"
#include "page/page_writer.h"

namespace quorvel {

namespace {

Formats formatsOf(const RenderSettings& settings) {
  return settings.everyEncoding ? Formats::Every : Formats::Classic;
}

// One buffer for every page a process writes to files, allocated once. Not cleared: only what
// the page writer wrote is ever written out, and a small page never has the system make pages of
// memory for the rest of it.
std::span<char> fileBuffer() {
  static const std::unique_ptr<char[]> buffer =
      std::make_unique_for_overwrite<char[]>(PageWriter::kFileBufferSize);
  return {buffer.get(), PageWriter::kFileBufferSize};
}

// The fitted size, or nothing when the page is the picture's own: no fitting asked for, a
// picture without rows, or one that already fits.
std::optional<FittedSize> fitting(const BmpPicture& picture, const RenderSettings& settings,
                                  std::uint32_t columns) {
  const RowLayout layout = rowLayout(picture);
  const auto width = static_cast<std::uint64_t>(static_cast<std::uint32_t>(picture.width));
  if (columns == 0 || layout.rowCount == 0 || width == 0) return std::nullopt;
  const FittedSize size = fittedSize(width, layout.rowCount, columns, settings.digitOffset != 0);
  if (size.columns == width && size.rows == layout.rowCount) return std::nullopt;
  return size;
}

}  // namespace

std::uint64_t pageNumbers(const BmpPicture& picture, const RenderSettings& settings,
                          std::uint32_t columns) {
  if (const std::optional<FittedSize> size = fitting(picture, settings, columns)) {
    return size->columns * size->rows;
  }
  return rowLayout(picture).rowCount * static_cast<std::uint32_t>(picture.width);
}

Failure writePage(ByteReader& input, const BmpPicture& picture, std::uint32_t pixelDataOffset,
                  std::string_view path, const RenderSettings& settings, PageOutput& output,
                  std::span<char> buffer, std::uint32_t columns) {
  PageWriter page(output, buffer);
  writePageHead(page, path, settings.backgroundColor);
  if (const std::optional<FittedSize> size = fitting(picture, settings, columns)) {
    // The numbers are 24-bit colours, whatever the picture's depth.
    BmpPicture fitted = picture;
    fitted.bitsPerPixel = 24;
    ColourRunEncoder encoder(page, fitted, settings.digitOffset);
    BoxFitter fitter(encoder, picture, rowLayout(picture).rowCount, *size);
    // Direct colours are added up straight from the read buffer, several rows at a time.
    if (Failure f = fitter.sumsColumns() ? walkRowBlocks(input, picture, pixelDataOffset, fitter)
                                         : walkRows(input, picture, pixelDataOffset, fitter)) {
      return f;
    }
    if (!page.failed()) fitter.finish();
  } else {
    ColourRunEncoder encoder(page, picture, settings.digitOffset);
    if (Failure f = walkRows(input, picture, pixelDataOffset, encoder)) return f;
  }
  // The walk stops at the first row after a failed write.
  if (page.failed()) return fail(FailureKind::CannotWrite);
  writeClosingBlocks(page, path, picture);
  if (!page.flush()) return fail(FailureKind::CannotWrite);
  return {};
}

Failure convertBytes(std::span<const std::uint8_t> bytes, std::string_view path,
                     const RenderSettings& settings, std::string& page, std::uint32_t columns) {
  MemorySource source(bytes);
  ByteReader input(source);
  BmpPicture picture;
  std::uint32_t pixelDataOffset = 0;
  if (Failure f = readHeader(input, picture, pixelDataOffset, formatsOf(settings))) return f;
  StringOutput output(page);
  std::vector<char> buffer(ColourRunEncoder::kLargestText);
  return writePage(input, picture, pixelDataOffset, path, settings, output, buffer, columns);
}

RunResult generateHtml(BmpPicture& picture, const std::string& path,
                       const RenderSettings& settings) {
  return convertPicture(picture, path, outputNameFor(path), settings);
}

RunResult convertPicture(BmpPicture& picture, const std::string& path, const std::string& pageName,
                         const RenderSettings& settings, std::uint32_t columns, bool syncPage) {
  RunResult result;
  const bool fromStandardInput = path == kStandardStream;
  const bool toStandardOutput = pageName == kStandardStream;
  FileSource source;
  // A failure to read says why; one to copy standard input is a failure of its own.
  const auto withSourceReason = [&](Failure f) {
    if (f.kind != FailureKind::CannotOpen) return f;
    if (source.storeFailed()) f.kind = FailureKind::CannotStoreInput;
    f.systemError = source.error();
    return f;
  };
  if (!(fromStandardInput ? source.openStandardInput() : source.open(path))) {
    result.failure = withSourceReason(fail(FailureKind::CannotOpen));
    return result;
  }
  result.outputName = shownPageName(pageName);
  ByteReader input(source);
  std::uint32_t pixelDataOffset = 0;
  result.failure =
      withSourceReason(readHeader(input, picture, pixelDataOffset, formatsOf(settings)));
  if (result.failure) return result;
  result.numbers = pageNumbers(picture, settings, columns);
  // The page is renamed over its name when done, so it must never be the picture itself.
  if (!toStandardOutput && source.isSameFileAs(pageName)) {
    result.failure = fail(FailureKind::WouldOverwriteSource);
    return result;
  }
  FileOutput output;
  if (!(toStandardOutput ? output.openStandardOutput() : output.create(pageName, syncPage))) {
    result.failure = fail(FailureKind::CannotCreate);
    result.failure.systemError = output.error();
    return result;
  }
  const std::string_view shownPath = fromStandardInput ? kStandardInputName : path;
  result.failure = withSourceReason(writePage(input, picture, pixelDataOffset, shownPath, settings,
                                              output, fileBuffer(), columns));
  if (result.failure) {
    if (result.failure.kind == FailureKind::CannotWrite)
      result.failure.systemError = output.error();
    output.abandon();
  } else if (!output.finish()) {
    result.failure = fail(FailureKind::CannotWrite);
    result.failure.systemError = output.error();
  }
  return result;
}

}  // namespace quorvel
