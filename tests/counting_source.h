// A picture in memory that counts the bytes the reader asks of it.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "core/byte_source.h"

namespace quorvel::test {

class CountingSource final : public ByteSource {
 public:
  // A stream holds only the bytes read from it so far, as standard input copied as it is read.
  explicit CountingSource(const std::vector<std::uint8_t>& bytes, bool stream = false)
      : bytes_(bytes), stream_(stream) {}
  std::uint64_t size() const override { return stream_ ? furthest : bytes_.size(); }
  std::int64_t readAt(std::uint64_t offset, std::uint8_t* into, std::size_t count) override {
    const std::int64_t got = bytes_.readAt(offset, into, count);
    read += static_cast<std::uint64_t>(got > 0 ? got : 0);
    ++calls;
    furthest = std::max<std::uint64_t>(furthest, offset + count);
    return got;
  }
  std::uint64_t read = 0;
  std::uint64_t calls = 0;
  std::uint64_t furthest = 0;  // the end of the furthest read asked for

 private:
  MemorySource bytes_;
  bool stream_;
};

}  // namespace quorvel::test
