#include "page/conversion.h"

#include <memory>
#include <vector>

#include "bmp/bmp_decoder.h"
#include "core/byte_reader.h"
#include "core/byte_source.h"
#include "page/colour_run_encoder.h"
#include "page/file_output.h"
#include "page/file_source.h"
#include "page/output_name.h"
#include "page/page_frame.h"
#include "page/page_output.h"
#include "page/page_writer.h"
#include "pixels/box_fitter.h"

namespace quorvel {

namespace {

// One buffer for every page a process writes to files, allocated once. Not cleared: only what
// the page writer wrote is ever written out, and a small page never has the system make pages of
// memory for the rest of it.
std::span<char> fileBuffer() {
  static const std::unique_ptr<char[]> buffer =
      std::make_unique_for_overwrite<char[]>(PageWriter::kFileBufferSize);
  return {buffer.get(), PageWriter::kFileBufferSize};
}

// The whole page for a picture whose header `decoder` has read: head, rows, closing blocks,
// through `buffer` (at least ColourRunEncoder::kLargestText bytes). Either straight from the
// decoder to the encoder, or through the fitter, whose numbers are 24-bit colours whatever the
// picture's kind.
template <class Decoder>
Failure writePage(Decoder& decoder, const ConversionPlan& plan, std::string_view path,
                  const PageStyle& style, PageOutput& output, std::span<char> buffer) {
  PageWriter page(output, buffer);
  writePageHead(page, path, style.backgroundColor);
  if (plan.fitted) {
    ColourRunEncoder encoder(page, fittedImage(*plan.fitted), style.digitOffset);
    BoxFitter fitter(encoder, decoder.image(), *plan.fitted);
    if (Failure f = decoder.decode(fitter)) return f;
    if (!page.failed()) fitter.finish();
  } else {
    ColourRunEncoder encoder(page, decoder.image(), style.digitOffset);
    if (Failure f = decoder.decode(encoder)) return f;
  }
  // The walk stops at the first row after a failed write.
  if (page.failed()) return fail(FailureKind::CannotWrite);
  writeClosingBlocks(page, path, decoder.facts());
  if (!page.flush()) return fail(FailureKind::CannotWrite);
  return {};
}

}  // namespace

ConversionPlan planConversion(const ImageInfo& image, const PageStyle& style, const Fit& fit) {
  ConversionPlan plan;
  plan.numbers = image.rows * image.width;
  if (fit.columns == 0 || image.rows == 0 || image.width == 0) return plan;
  const FittedSize size = fittedSize(image.width, image.rows, fit.columns, style.digitOffset != 0);
  if (size.columns == image.width && size.rows == image.rows) return plan;
  plan.fitted = size;
  plan.numbers = size.columns * size.rows;
  return plan;
}

Failure convertSource(ByteSource& source, std::string_view path, const Settings& settings,
                      PageOutput& output) {
  ByteReader input(source);
  BmpDecoder decoder(input);
  if (Failure f = decoder.readHeader(settings.reader)) return f;
  const ConversionPlan plan = planConversion(decoder.image(), settings.style, settings.fit);
  std::vector<char> buffer(ColourRunEncoder::kLargestText);
  return writePage(decoder, plan, path, settings.style, output, buffer);
}

Failure convertBytes(std::span<const std::uint8_t> bytes, std::string_view path,
                     const Settings& settings, std::string& page) {
  MemorySource source(bytes);
  StringOutput output(page);
  return convertSource(source, path, settings, output);
}

ConversionResult convert(const ConversionRequest& request) {
  ConversionResult result;
  const bool fromStandardInput = request.picture == kStandardStream;
  const bool toStandardOutput = request.page == kStandardStream;
  FileSource source;
  // A failure to read says why; one to copy standard input is a failure of its own.
  const auto withSourceReason = [&](Failure f) {
    if (f.kind != FailureKind::CannotOpen) return f;
    if (source.storeFailed()) f.kind = FailureKind::CannotStoreInput;
    f.systemError = source.error();
    return f;
  };
  if (!(fromStandardInput ? source.openStandardInput() : source.open(request.picture))) {
    result.failure = withSourceReason(fail(FailureKind::CannotOpen));
    return result;
  }
  result.outputName = shownPageName(request.page);
  ByteReader input(source);
  BmpDecoder decoder(input);
  result.failure = withSourceReason(decoder.readHeader(request.settings.reader));
  if (result.failure) return result;
  result.plan = planConversion(decoder.image(), request.settings.style, request.settings.fit);
  // The page is renamed over its name when done, so it must never be the picture itself.
  if (!toStandardOutput && source.isSameFileAs(request.page)) {
    result.failure = fail(FailureKind::WouldOverwriteSource);
    return result;
  }
  FileOutput output;
  if (!(toStandardOutput ? output.openStandardOutput()
                         : output.create(request.page, request.syncPage))) {
    result.failure = fail(FailureKind::CannotCreate);
    result.failure.systemError = output.error();
    return result;
  }
  const std::string_view shownPath = fromStandardInput ? kStandardInputName : request.picture;
  result.failure = withSourceReason(
      writePage(decoder, result.plan, shownPath, request.settings.style, output, fileBuffer()));
  if (result.failure) {
    if (result.failure.kind == FailureKind::CannotWrite) {
      result.failure.systemError = output.error();
    }
    output.abandon();
  } else if (!output.finish()) {
    result.failure = fail(FailureKind::CannotWrite);
    result.failure.systemError = output.error();
  }
  return result;
}

}  // namespace quorvel
