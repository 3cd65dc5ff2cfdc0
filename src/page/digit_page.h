// The conversion run: a BMP file in, its digit page out.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "bmp/bmp_picture.h"
#include "bmp/byte_reader.h"
#include "core/failure.h"
#include "core/render_settings.h"
#include "page/page_output.h"

namespace quorvel {

struct RunResult {
  Failure failure;
  std::string outputName;  // known once the input has been opened
};

// The whole conversion run: opens the picture at `path`, reads its header into `picture`, and
// writes its page beside it (see outputNameFor). Every check comes before the page is created.
RunResult generateHtml(BmpPicture& picture, const std::string& path,
                       const RenderSettings& settings);

// Writes the whole page for a picture whose header `input` has already given: head, rows,
// closing blocks, through a buffer of `bufferSize` bytes. Used by the file run and by the
// in-memory run alike.
Failure writePage(ByteReader& input, const BmpPicture& picture, std::uint32_t pixelDataOffset,
                  std::string_view path, const RenderSettings& settings, PageOutput& output,
                  std::size_t bufferSize);

// The conversion of a picture held in memory, for callers that have no files.
Failure convertBytes(std::span<const std::uint8_t> bytes, std::string_view path,
                     const RenderSettings& settings, std::string& page);

}  // namespace quorvel
