// The conversion run: a BMP file in, its digit page out.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "bmp/bmp_picture.h"
#include "page/page_writer.h"

namespace quorvel {

inline constexpr std::uint32_t kBlackBackground = 0x000000;
inline constexpr std::uint32_t kWhiteBackground = 0xFFFFFF;
inline constexpr std::int32_t kWideningOffset = 10;

struct RenderSettings {
  std::uint32_t backgroundColor = 0;
  std::int32_t digitOffset = 0;  // added to every pixel's digit; kWideningOffset makes two digits
};

struct RunResult {
  Failure failure;
  std::string outputName;  // known once the input has been opened
};

// Writes the whole page for a picture whose header `input` has already given: head, rows,
// closing blocks, through a buffer of `bufferSize` bytes. Used by
// the file run and by the in-memory run alike.
Failure writePage(ByteReader& input, const BmpPicture& picture, std::uint32_t pixelDataOffset,
                  std::string_view path, const RenderSettings& settings, PageOutput& output,
                  std::size_t bufferSize);

// The conversion of a picture held in memory, for callers that have no files.
Failure convertBytes(std::span<const std::uint8_t> bytes, std::string_view path,
                     const RenderSettings& settings, std::string& page);

}  // namespace quorvel
