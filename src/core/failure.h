// Why a conversion stopped. The reader and the page writer hand one of these back; the console
// layer is the one place that turns it into the program's message.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <utility>

namespace quorvel {

enum class FailureKind : std::uint8_t {
  None,
  // The input file itself.
  CannotOpen,  // missing, unreadable, not a regular file, or a read error part way
  // Damaged files.
  Truncated,    // shorter than its headers, its colour table or the rows it declares
  InvalidSize,  // width, height: a negative width, a zero width with rows, a height of -2^31
  PixelsInsideHeaders,  // value: bfOffBits, which points inside the file and info headers
  TopDownRle,           // value: the height; RLE data is stored bottom-up only
  NotBmp,               // value: the kind of file its signature shows (see SignatureKind)
  Damaged,              // value: the format (SignatureKind); reason: the library's words
  // Pictures this program does not draw.
  Compressed,             // value: the biCompression value
  SixteenBit,             //
  UnsupportedDepth,       // value: the bit count
  UnsupportedHeaderSize,  // value: biSize
  BadMasks,               // masks: the red, green, blue and alpha bit-field masks
  Unsupported,            // value: the format; reason: what the library cannot decode
  TooLarge,               // value: the format; width, height: the picture's; reason: what it needs
  // The page.
  WouldOverwriteSource,
  CannotCreate,
  CannotWrite,
  CannotStoreInput,  // standard input could not be copied to its temporary file
  Empty,             // the file holds no byte at all (the option command line's refusal)
};

struct [[nodiscard]] Failure {
  FailureKind kind = FailureKind::None;
  // The bad values that the message names (see the kinds above).
  std::int64_t value = 0;
  std::int64_t width = 0;
  std::int64_t height = 0;
  std::array<std::uint32_t, 4> masks{};
  std::string reason;
  // For the file failures: the system's reason, an errno value, or 0 when it gave none.
  int systemError = 0;

  explicit operator bool() const { return kind != FailureKind::None; }
};

// A failure and the one value it names, if any.
inline Failure fail(FailureKind kind, std::int64_t value = 0) {
  Failure failure;
  failure.kind = kind;
  failure.value = value;
  return failure;
}

inline Failure invalidSize(std::int64_t width, std::int64_t height) {
  Failure failure = fail(FailureKind::InvalidSize);
  failure.width = width;
  failure.height = height;
  return failure;
}

// A failure that a picture library reports, in its own words.
inline Failure libraryFailure(FailureKind kind, std::int64_t format, std::string reason) {
  Failure failure = fail(kind, format);
  failure.reason = std::move(reason);
  return failure;
}

inline Failure badMasks(const std::array<std::uint32_t, 4>& masks) {
  Failure failure = fail(FailureKind::BadMasks);
  failure.masks = masks;
  return failure;
}

}  // namespace quorvel
