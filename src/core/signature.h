// The formats the program knows by their first bytes: those it reads, and those it names in a
// refusal with a way to convert them (their signatures are in formats/formats.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace quorvel {

enum class SignatureKind : std::uint8_t {
  Unknown,
  Bmp,
  Png,
  Jpeg,
  Gif,
  Webp,
  Tiff,
  Heif,
  Avif,
  Jxl,
  Svg
};

// How many first bytes the signatures need: the binary formats' are in the first 12, an SVG's
// <svg> may come after an XML declaration and a doctype.
inline constexpr std::size_t kSignatureBytes = 256;

// An SVG drawing: XML text whose first element is <svg>, after a byte-order mark, white space, an
// XML declaration, a doctype or comments.
inline bool isSvg(std::string_view text) {
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  const std::size_t start = text.find_first_not_of(" \t\r\n");
  if (start == std::string_view::npos) return false;
  text.remove_prefix(start);
  if (text.starts_with("<svg")) return true;
  return (text.starts_with("<?xml") || text.starts_with("<!--") || text.starts_with("<!DOCTYPE")) &&
         text.find("<svg") != std::string_view::npos;
}

}  // namespace quorvel
