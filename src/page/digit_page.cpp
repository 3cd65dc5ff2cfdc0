#include "page/digit_page.h"

#include <algorithm>

#include "bmp/row_walk.h"
#include "page/colour_run_encoder.h"
#include "page/file_output.h"
#include "page/file_source.h"
#include "page/output_name.h"
#include "page/page_frame.h"
#include "page/page_writer.h"

namespace quorvel {

Failure writePage(ByteReader& input, const BmpPicture& picture, std::uint32_t pixelDataOffset,
                  std::string_view path, const RenderSettings& settings, PageOutput& output,
                  std::size_t bufferSize) {
  PageWriter page(output, std::max(bufferSize, ColourRunEncoder::kLargestText));
  writePageHead(page, path, settings.backgroundColor);
  ColourRunEncoder encoder(page, picture, settings.digitOffset);
  if (Failure f = walkRows(input, picture, pixelDataOffset, encoder)) return f;
  // The walk stops at the first row after a failed write.
  if (page.failed()) return fail(FailureKind::CannotWrite);
  writeClosingBlocks(page, path, picture);
  if (!page.flush()) return fail(FailureKind::CannotWrite);
  return {};
}

Failure convertBytes(std::span<const std::uint8_t> bytes, std::string_view path,
                     const RenderSettings& settings, std::string& page) {
  MemorySource source(bytes);
  ByteReader input(source);
  BmpPicture picture;
  std::uint32_t pixelDataOffset = 0;
  if (Failure f = readHeader(input, picture, pixelDataOffset)) return f;
  StringOutput output(page);
  return writePage(input, picture, pixelDataOffset, path, settings, output,
                   ColourRunEncoder::kLargestText);
}

RunResult generateHtml(BmpPicture& picture, const std::string& path,
                       const RenderSettings& settings) {
  RunResult result;
  FileSource source;
  if (!source.open(path)) {
    result.failure = fail(FailureKind::CannotOpen);
    return result;
  }
  result.outputName = outputNameFor(path);
  ByteReader input(source);
  std::uint32_t pixelDataOffset = 0;
  if ((result.failure = readHeader(input, picture, pixelDataOffset))) return result;
  // The page is renamed over its name when done, so it must never be the picture itself.
  if (source.isSameFileAs(result.outputName)) {
    result.failure = fail(FailureKind::WouldOverwriteSource);
    return result;
  }
  FileOutput output;
  if (!output.create(result.outputName)) {
    result.failure = fail(FailureKind::CannotCreate);
    return result;
  }
  result.failure = writePage(input, picture, pixelDataOffset, path, settings, output,
                             PageWriter::kFileBufferSize);
  if (result.failure) {
    output.abandon();
  } else if (!output.finish()) {
    result.failure = fail(FailureKind::CannotWrite);
  }
  return result;
}

}  // namespace quorvel
