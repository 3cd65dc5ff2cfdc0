#include "platform/console.h"

#include <cstdio>

#include "platform/console_stream.h"

namespace quorvel::console {

// C's standard streams rather than std::cin: setting up the iostreams' locale costs a run about
// 500 KiB of memory, a seventh of all it needs.

namespace {

bool isBlank(int c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

}  // namespace

void write(std::string_view text) {
  detail::put(stdout, text);
}

void writeError(std::string_view text) {
  detail::put(stderr, text);
}

void prompt(std::string_view text) {
  write(text);
  std::fflush(stdout);
}

WordRead readWord(std::string& word, std::size_t limit) {
  word.clear();
  int c = detail::nextByte();
  while (c != EOF && isBlank(c)) c = detail::nextByte();
  if (c == EOF) return WordRead::EndOfInput;
  while (c != EOF && !isBlank(c)) {
    if (word.size() == limit) return WordRead::TooLong;
    word.push_back(static_cast<char>(c));
    c = detail::nextByte();
  }
  if (c != EOF) detail::putBack(c);
  return WordRead::Word;
}

void discardLine() {
  int c = detail::nextByte();
  while (c != EOF && c != '\n') c = detail::nextByte();
}

int readChar() {
  const int c = detail::nextByte();
  return c == EOF ? -1 : c;
}

}  // namespace quorvel::console
