/*
 * Turns numbers into text and moves the full buffer on to the output. The first failed write sets
 * failed_, and later text is dropped, so callers can keep writing and check once at the end.
 */
#include "page/page_writer.h"

#include <charconv>

namespace quorvel {

void PageWriter::putDecimal(std::int64_t value) {
  // The longest int64_t takes 20 characters, sign included.
  char digits[24];
  const auto result = std::to_chars(digits, digits + sizeof digits, value);
  put(std::string_view(digits, static_cast<std::size_t>(result.ptr - digits)));
}

void PageWriter::putHex(std::uint32_t value, int minDigits) {
  char digits[8];
  const auto result = std::to_chars(digits, digits + sizeof digits, value, 16);
  const auto count = static_cast<int>(result.ptr - digits);
  for (int zeros = count; zeros < minDigits; ++zeros) put('0');
  put(std::string_view(digits, static_cast<std::size_t>(count)));
}

bool PageWriter::flush() {
  if (used_ > 0 && !failed_) failed_ = !output_.write(buffer_, used_);
  // Emptied after a failure too, because put() and room() rely on finding space again.
  used_ = 0;
  return !failed_;
}

void PageWriter::putSlow(std::string_view text) {
  flush();
  // Too long for even an empty buffer, so it goes straight out, after the flushed text that
  // precedes it.
  if (text.size() > size_) {
    if (!failed_) failed_ = !output_.write(text.data(), text.size());
    return;
  }
  std::memcpy(buffer_, text.data(), text.size());
  used_ = text.size();
}

}  // namespace quorvel
