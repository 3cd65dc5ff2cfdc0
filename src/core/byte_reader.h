// The one reader of the picture's bytes: it owns byte order and bounds.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "core/byte_source.h"
#include "core/failure.h"
#include "core/little_endian.h"

namespace quorvel {

enum class ReadStatus : std::uint8_t { Ok, ShortRead, ReadError };

// Buffered little-endian reads at absolute offsets. The first read that the file cannot satisfy
// sets status() for good, like a stream's fail bit: from then on every read fails too, so a stage
// may read its fields as a plain list and check ok() once, before it uses any of them. A failed
// read never yields made-up bytes; the fields it returns are 0 and must not be used.
class ByteReader {
 public:
  static constexpr std::size_t kBufferSize = std::size_t{128} * 1024;
  // Bytes past the window that are never filled but may be loaded: a 24-bit pixel is read as a
  // 4-byte word whose top byte is dropped.
  static constexpr std::size_t kSlack = 8;
  // The most bytes take() and peek() promise at once.
  static constexpr std::size_t kLargestTake = 8;

  explicit ByteReader(ByteSource& source) : source_(source) {}
  ByteReader(const ByteReader&) = delete;
  ByteReader& operator=(const ByteReader&) = delete;

  // True when the file holds at least `end` bytes (a stream is read on as far as that takes).
  bool holds(std::uint64_t end) { return source_.holds(end); }
  // Where the picture's bytes end, as its header says: a stream is read no further.
  void endsAt(std::uint64_t end) { source_.endsAt(end); }
  // The file offset of the next byte a take() returns.
  std::uint64_t offset() const { return windowStart_ + static_cast<std::uint64_t>(cur_ - base_); }
  ReadStatus status() const { return status_; }
  bool ok() const { return status_ == ReadStatus::Ok; }
  // What the first failed read means for the conversion: a read error is reported as a file
  // that cannot be read, anything short as a truncated file.
  Failure failure() const;

  // Moves to an absolute offset. `ahead` is how many bytes the caller means to read from there:
  // when the move goes backwards, the buffer is filled so that it ends at offset + ahead, since a
  // bottom-up picture is walked from the end of the file towards its start; with a `step` (a
  // row's stride), it starts a whole number of steps before the offset.
  void seek(std::uint64_t offset, std::uint64_t ahead = 0, std::uint64_t step = 0);

  std::uint8_t u8() {
    const std::uint8_t* p = take(1);
    return p != nullptr ? p[0] : 0;
  }
  std::uint16_t u16() {
    const std::uint8_t* p = take(2);
    return p != nullptr ? le16(p) : 0;
  }
  std::uint32_t u32() {
    const std::uint8_t* p = take(4);
    return p != nullptr ? le32(p) : 0;
  }
  // Passes over `count` bytes that must be in the file, such as fields the program ignores.
  void drop(std::uint64_t count);

  // `count` (at most kLargestTake) contiguous bytes at the current offset, or nullptr when the file
  // ends or fails before all of them.
  const std::uint8_t* take(std::size_t count) {
    if (static_cast<std::size_t>(end_ - cur_) >= count) {
      const std::uint8_t* bytes = cur_;
      cur_ += count;
      return bytes;
    }
    return takeSlow(count);
  }

  // The bytes buffered from the current offset on, at least `count` of them (at most kLargestTake)
  // unless the file ends or fails first: then fewer, and status() says why. skip() consumes them.
  std::size_t peek(const std::uint8_t*& bytes, std::size_t count) {
    if (static_cast<std::size_t>(end_ - cur_) < count) refill(count);
    bytes = cur_;
    return static_cast<std::size_t>(end_ - cur_);
  }
  void skip(std::size_t count) { cur_ += count; }

  // The `count` bytes at file offset `offset` when the window holds all of them, else nullptr.
  // Reads nothing.
  const std::uint8_t* at(std::uint64_t offset, std::uint64_t count) const {
    const auto held = static_cast<std::uint64_t>(end_ - base_);
    if (offset < windowStart_ || offset - windowStart_ > held ||
        count > held - (offset - windowStart_)) {
      return nullptr;
    }
    return base_ + (offset - windowStart_);
  }

 private:
  const std::uint8_t* takeSlow(std::size_t count);
  // Keeps the unread bytes and reads on after them; true when `count` bytes are then buffered.
  bool refill(std::size_t count);
  // Fills the buffer with up to `count` bytes from `start` on, the first `keep` of which it holds
  // already; returns false on a read error.
  bool fill(std::uint64_t start, std::size_t keep, std::size_t count);
  // Remembers the first failure and empties the window, so that nothing more is read.
  void failWith(ReadStatus status);

  ByteSource& source_;
  // The system's copy of a file's bytes is slow when they land a little further into a 64-byte
  // line than they lie in the file (a loop of 128 KiB reads took four times as long here when
  // they landed 1 to 31 bytes further on): a window starts as far into the buffer as its first
  // byte lies into a line of the file.
  static constexpr std::size_t kLine = 64;
  // Not cleared: only bytes that a read filled are loaded, and the slack after them, which each
  // fill clears. A picture smaller than the buffer never has the system make pages for the rest.
  // On the heap: on the stack its 128 KiB would be more than a tight memory limit lets the stack
  // grow by, an end by SIGSEGV instead of a report that memory ran out.
  struct Buffer {
    alignas(kLine) std::array<std::uint8_t, kLine + kBufferSize + kSlack> bytes;
  };
  std::unique_ptr<Buffer> buffer_ = std::make_unique_for_overwrite<Buffer>();
  std::uint8_t* base_ =
      buffer_->bytes.data();  // where the window starts, at file offset windowStart_
  std::uint64_t windowStart_ = 0;
  const std::uint8_t* cur_ = base_;
  const std::uint8_t* end_ = base_;
  ReadStatus status_ = ReadStatus::Ok;
};

}  // namespace quorvel
