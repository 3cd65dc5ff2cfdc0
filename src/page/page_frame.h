// The text around the page body: the head, and the credit line with the file facts.
#pragma once

#include <cstdint>
#include <string_view>

#include "page/page_writer.h"
#include "pixels/image_info.h"

namespace quorvel {

// Writes `text` with & < > " ' as character references, so that a path cannot become markup.
void putEscaped(PageWriter& page, std::string_view text);

// The file facts line: "File name: ... Bits per pixel: N", without its closing space.
void putFileFacts(PageWriter& page, std::string_view path, const PictureFacts& facts);

void writePageHead(PageWriter& page, std::string_view path, std::uint32_t backgroundColor);
void writeClosingBlocks(PageWriter& page, std::string_view path, const PictureFacts& facts);

}  // namespace quorvel
