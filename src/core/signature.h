// What a file is, by its first bytes: the formats the program reads, and those it names in a
// refusal with a way to convert them.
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

// `head` holds the file's first `size` bytes (fewer than kSignatureBytes for a shorter file).
inline SignatureKind signatureOf(const std::uint8_t* head, std::size_t size) {
  const auto starts = [&](std::size_t at, std::string_view bytes) {
    return size >= at + bytes.size() && std::memcmp(head + at, bytes.data(), bytes.size()) == 0;
  };
  if (starts(0, "BM")) return SignatureKind::Bmp;
  if (starts(0, "\x89PNG\r\n\x1a\n")) return SignatureKind::Png;
  if (starts(0, "\xFF\xD8\xFF")) return SignatureKind::Jpeg;
  if (starts(0, "GIF87a") || starts(0, "GIF89a")) return SignatureKind::Gif;
  if (starts(0, "RIFF") && starts(8, "WEBP")) return SignatureKind::Webp;
  if (starts(0, std::string_view("II*\0", 4)) || starts(0, std::string_view("MM\0*", 4))) {
    return SignatureKind::Tiff;
  }
  // ISO base media files: a "ftyp" box first, whose brand says what it holds.
  if (starts(4, "ftyp")) {
    if (starts(8, "avif") || starts(8, "avis")) return SignatureKind::Avif;
    if (starts(8, "heic") || starts(8, "heix") || starts(8, "mif1") || starts(8, "msf1") ||
        starts(8, "hevc")) {
      return SignatureKind::Heif;
    }
  }
  if (isSvg(std::string_view(reinterpret_cast<const char*>(head), size))) return SignatureKind::Svg;
  return SignatureKind::Unknown;
}

// The formats read through a library of their own, by both command lines.
inline bool isPhotoFormat(SignatureKind kind) {
  return kind == SignatureKind::Png || kind == SignatureKind::Jpeg || kind == SignatureKind::Gif ||
         kind == SignatureKind::Webp;
}

// The format's name as messages give it.
inline std::string_view formatName(SignatureKind kind) {
  switch (kind) {
    case SignatureKind::Bmp:
      return "BMP";
    case SignatureKind::Png:
      return "PNG";
    case SignatureKind::Jpeg:
      return "JPEG";
    case SignatureKind::Gif:
      return "GIF";
    case SignatureKind::Webp:
      return "WebP";
    case SignatureKind::Tiff:
      return "TIFF";
    case SignatureKind::Heif:
      return "HEIF";
    case SignatureKind::Avif:
      return "AVIF";
    case SignatureKind::Svg:
      return "SVG";
    case SignatureKind::Unknown:
      break;
  }
  return "unknown";
}

}  // namespace quorvel
