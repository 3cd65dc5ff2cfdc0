// The text around the page body: the head, and the credit line with the file facts.
#pragma once

#include <cstdint>
#include <string_view>

#include "bmp/bmp_picture.h"
#include "page/page_writer.h"

namespace quorvel {

// Writes `text` with & < > " ' as character references, so that a path cannot become markup.
void putEscaped(PageWriter& page, std::string_view text);

void writePageHead(PageWriter& page, std::string_view path, std::uint32_t backgroundColor);
void writeClosingBlocks(PageWriter& page, std::string_view path, const BmpPicture& picture);

}  // namespace quorvel
