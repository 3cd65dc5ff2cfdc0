// A picture in memory that counts the bytes the reader asks of it.
#pragma once

#include <cstdint>
#include <vector>

#include "core/byte_source.h"

namespace quorvel::test {

class CountingSource final : public ByteSource {
 public:
  explicit CountingSource(const std::vector<std::uint8_t>& bytes) : bytes_(bytes) {}
  std::uint64_t size() const override { return bytes_.size(); }
  std::int64_t readAt(std::uint64_t offset, std::uint8_t* into, std::size_t count) override {
    const std::int64_t got = bytes_.readAt(offset, into, count);
    read += static_cast<std::uint64_t>(got > 0 ? got : 0);
    return got;
  }
  std::uint64_t read = 0;

 private:
  MemorySource bytes_;
};

}  // namespace quorvel::test
