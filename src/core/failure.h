// Why a conversion stopped. The reader and the page writer hand one of these back; the console
// layer is the one place that turns it into the program's message.
#pragma once

#include <cstdint>

namespace quorvel {

enum class FailureKind : std::uint8_t {
  None,
  // The input file itself.
  CannotOpen,  // missing, unreadable, not a regular file, or a read error part way
  // Damaged files.
  Truncated,            // shorter than its headers, its colour table or the rows it declares
  InvalidSize,          // a negative width, a zero width with rows, or a height of -2^31
  PixelsInsideHeaders,  // first: bfOffBits, which points inside the file and info headers
  TopDownRle,           // first: the height; RLE data is stored bottom-up only
  NotBmp,               // first: the kind of file its signature shows (see SignatureKind)
  // Pictures this program does not draw.
  Compressed,             // first: the biCompression value
  SixteenBit,             //
  UnsupportedDepth,       // first: the bit count
  UnsupportedHeaderSize,  // first: biSize
  BadMasks,               // first to fourth: the red, green, blue and alpha bit-field masks
  // The page.
  WouldOverwriteSource,
  CannotCreate,
  CannotWrite,
  CannotStoreInput,  // standard input could not be copied to its temporary file
};

struct Failure {
  FailureKind kind = FailureKind::None;
  // The bad values that the message names (see the kinds above).
  std::int64_t first = 0;
  std::int64_t second = 0;
  std::int64_t third = 0;
  std::int64_t fourth = 0;
  // For the file failures: the system's reason, an errno value, or 0 when it gave none.
  int systemError = 0;

  explicit operator bool() const { return kind != FailureKind::None; }
};

inline Failure fail(FailureKind kind, std::int64_t first = 0, std::int64_t second = 0,
                    std::int64_t third = 0, std::int64_t fourth = 0) {
  return Failure{kind, first, second, third, fourth};
}

// What a file that is not a BMP picture turns out to be, by its first bytes.
enum class SignatureKind : std::uint8_t { Unknown, Png, Jpeg, Gif, Webp };

}  // namespace quorvel
