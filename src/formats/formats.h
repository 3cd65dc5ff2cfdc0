// The formats the program knows, one row each: what a file of it starts with, its name in
// messages, the libraries its reader calls and how that reader is made. Adding a format is a
// room of its own for the reader and a row here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "core/byte_source.h"
#include "core/failure.h"
#include "core/settings.h"
#include "core/signature.h"
#include "pixels/picture_reader.h"
#include "platform/picture_libraries.h"

namespace quorvel {

struct FormatRow {
  SignatureKind kind;
  std::string_view name;  // as messages give it
  // Whether a file's first `size` bytes (fewer than kSignatureBytes for a shorter file) are one.
  bool (*matches)(const std::uint8_t* head, std::size_t size);
  // The libraries its reader calls; none for BMP and for a format only named.
  std::span<const PictureLibrary> libraries;
  // Its reader, for a format read through a library: null for BMP, which has a decoder of its own,
  // and for a format the program only names in a refusal.
  std::unique_ptr<PictureReader> (*makeReader)(ByteSource& source, const Settings& settings);
};

// Every row, in the order their signatures are tried.
std::span<const FormatRow> formatTable();

// `kind`'s row; a kind without one (Unknown) has a row of its own with no test.
const FormatRow& formatOf(SignatureKind kind);

// What a file is by its first `size` bytes: the first row whose test it passes.
SignatureKind signatureOf(const std::uint8_t* head, std::size_t size);

// What the source's first bytes say it is; `empty` says whether it has none.
SignatureKind sniff(ByteSource& source, bool& empty);

// The formats read through a library of their own, by both command lines.
inline bool isPhotoFormat(SignatureKind kind) {
  return formatOf(kind).makeReader != nullptr;
}

inline std::string_view formatName(SignatureKind kind) {
  return formatOf(kind).name;
}

// Opens the libraries of `kind`'s reader; a picture whose library cannot be opened is one this
// installation cannot draw (Unsupported, in the system's words).
Failure openLibrariesOf(SignatureKind kind);

// `kind`'s reader for the picture in `source`, or null for BMP and the formats only named.
std::unique_ptr<PictureReader> readerFor(SignatureKind kind, ByteSource& source,
                                         const Settings& settings);

}  // namespace quorvel
