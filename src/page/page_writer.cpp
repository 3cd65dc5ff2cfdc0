#include "page/page_writer.h"

#include <charconv>

namespace quorvel {

void PageWriter::putDecimal(std::int64_t value) {
  char digits[24];
  const auto result = std::to_chars(digits, digits + sizeof digits, value);
  put(std::string_view(digits, static_cast<std::size_t>(result.ptr - digits)));
}

void PageWriter::putHex(std::uint32_t value, int minDigits) {
  char digits[16];
  int count = 0;
  do {
    digits[count++] = "0123456789abcdef"[value & 0xF];
    value >>= 4;
  } while (value != 0);
  while (count < minDigits && count < static_cast<int>(sizeof digits)) digits[count++] = '0';
  char text[16];
  for (int i = 0; i < count; ++i) text[i] = digits[count - 1 - i];
  put(std::string_view(text, static_cast<std::size_t>(count)));
}

bool PageWriter::flush() {
  if (used_ > 0 && !failed_) failed_ = !output_.write(buffer_.get(), used_);
  used_ = 0;
  return !failed_;
}

void PageWriter::putSlow(std::string_view text) {
  flush();
  if (text.size() > size_) {
    if (!failed_) failed_ = !output_.write(text.data(), text.size());
    return;
  }
  std::memcpy(buffer_.get(), text.data(), text.size());
  used_ = text.size();
}

}  // namespace quorvel
