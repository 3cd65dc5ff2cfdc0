// The page's way out: a fixed buffer of our own in front of a PageOutput.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>

#include "page/page_output.h"

namespace quorvel {

class PageWriter {
 public:
  // Large writes make the file system's work per byte smaller; a page kept in memory has no
  // such cost, and a smaller buffer there is cheaper to set up.
  static constexpr std::size_t kFileBufferSize = std::size_t{1024} * 1024;

  // `buffer` is the caller's, and may serve one page after another.
  PageWriter(PageOutput& output, std::span<char> buffer)
      : output_(output), size_(buffer.size()), buffer_(buffer.data()) {}
  PageWriter(const PageWriter&) = delete;
  PageWriter& operator=(const PageWriter&) = delete;

  void put(std::string_view text) {
    if (text.size() <= size_ - used_) {
      std::memcpy(buffer_ + used_, text.data(), text.size());
      used_ += text.size();
    } else {
      putSlow(text);
    }
  }
  void put(char c) {
    if (used_ == size_) flush();
    buffer_[used_++] = c;
  }
  // At least `count` bytes (at most the buffer's size) to write into directly; hand the end of
  // what was written back with commit().
  char* room(std::size_t count) {
    if (count > size_ - used_) flush();
    return buffer_ + used_;
  }
  void commit(const char* end) { used_ = static_cast<std::size_t>(end - buffer_); }

  void putDecimal(std::int64_t value);
  // Lower-case hexadecimal, zero-filled to at least `minDigits` digits.
  void putHex(std::uint32_t value, int minDigits);

  // Hands the buffered text to the output; false once any write has failed.
  bool flush();
  // True once a write has failed: nothing more reaches the output.
  bool failed() const { return failed_; }

 private:
  void putSlow(std::string_view text);

  PageOutput& output_;
  std::size_t size_;
  char* buffer_;
  std::size_t used_ = 0;
  bool failed_ = false;
};

}  // namespace quorvel
