// Where the picture's bytes come from: a file (the conversion run's) or memory (tests, the fuzzer).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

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

}  // namespace quorvel
