#include "platform/console.h"

#include <cstdio>
#include <iostream>
#include <limits>

namespace quorvel::console {

// Text goes out through C's stdout and comes in through std::cin; the two stay in step because
// the standard streams are synchronised with C's (the default), so nothing is read ahead.

void write(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
}

void prompt(std::string_view text) {
  write(text);
  std::fflush(stdout);
}

bool readWord(std::string& word) {
  word.clear();
  return static_cast<bool>(std::cin >> word);
}

void discardLine() {
  std::cin.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
}

int readChar() {
  const std::istream::int_type c = std::cin.get();
  return std::istream::traits_type::eq_int_type(c, std::istream::traits_type::eof()) ? -1 : c;
}

}  // namespace quorvel::console
