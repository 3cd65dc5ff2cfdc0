// Where the picture's bytes come from: a file (the conversion run's) or memory (tests, the fuzzer).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace quorvel {

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // The bytes there are; a stream still being read gives those it holds so far.
  virtual std::uint64_t size() const = 0;
  // True when the source holds at least `end` bytes; a stream is read on as far as that takes.
  virtual bool holds(std::uint64_t end) { return end <= size(); }
  // The picture's bytes end at `end` (as far as its header says): a stream is read no further.
  virtual void endsAt(std::uint64_t /*end*/) {}
  // Copies up to `count` bytes starting at `offset`; returns how many were copied (0 at or past
  // the end), or -1 on a read error.
  virtual std::int64_t readAt(std::uint64_t offset, std::uint8_t* into, std::size_t count) = 0;
};

class MemorySource final : public ByteSource {
 public:
  explicit MemorySource(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  std::uint64_t size() const override { return bytes_.size(); }
  std::int64_t readAt(std::uint64_t offset, std::uint8_t* into, std::size_t count) override;

 private:
  std::span<const std::uint8_t> bytes_;
};

// The source read from its start on, as picture libraries read it: each read where the last ended.
// A read error is kept apart from the end of the file, so that it is reported as the system's
// failure and not as a damaged picture.
class SourceCursor {
 public:
  explicit SourceCursor(ByteSource& source) : source_(source) {}
  // Up to `count` bytes; how many were read, 0 at the end or after a read error. Small reads are
  // served from a read-ahead of the bytes the source already holds, so that a library reading a
  // few bytes at a time costs no system call each; a stream is never read past what was asked.
  std::size_t read(std::uint8_t* into, std::size_t count);
  // All of `count` bytes, or false.
  bool readAll(std::uint8_t* into, std::size_t count) {
    while (count > 0) {
      const std::size_t n = read(into, count);
      if (n == 0) return false;
      into += n;
      count -= n;
    }
    return true;
  }
  bool failed() const { return failed_; }
  // Reads end at `end` until it is moved on, as if the file ended there: what a library passes
  // over where the page takes nothing is bounded, for a stream that would be copied as it goes.
  void stopAfter(std::uint64_t count) {
    stop_ = count > UINT64_MAX - offset_ ? UINT64_MAX : offset_ + count;
  }
  void goOn() {
    stop_ = UINT64_MAX;
    stopped_ = false;
  }
  // True once a read was cut at the stop, since the stop was set.
  bool stopped() const { return stopped_; }
  // Back to the source's first byte, as newly made: a stream's bytes are kept as they are read.
  void restart() {
    offset_ = 0;
    aheadAt_ = 0;
    aheadEnd_ = 0;
    failed_ = false;
    goOn();
  }
  ByteSource& source() { return source_; }
  // Where the next read starts.
  std::uint64_t offset() const { return offset_; }
  // The bytes there are (a stream's so far).
  std::uint64_t size() const { return source_.size(); }

 private:
  ByteSource& source_;
  static constexpr std::size_t kReadAhead = std::size_t{64} * 1024;

  std::uint64_t offset_ = 0;
  std::uint64_t stop_ = UINT64_MAX;
  // Bytes read ahead of offset_: ahead_[aheadAt_, aheadEnd_) are those from offset_ on.
  std::vector<std::uint8_t> ahead_;
  std::size_t aheadAt_ = 0;
  std::size_t aheadEnd_ = 0;
  bool failed_ = false;
  bool stopped_ = false;
};

}  // namespace quorvel
