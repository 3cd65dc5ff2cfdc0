#include "platform/console.h"

#include <cstdio>

namespace quorvel::console {

// C's standard streams rather than std::cin: setting up the iostreams' locale costs a run about
// 500 KiB of memory, a seventh of all it needs.

namespace {

bool isBlank(int c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

}  // namespace

void write(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stdout);
}

void writeError(std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stderr);
}

void prompt(std::string_view text) {
  write(text);
  std::fflush(stdout);
}

WordRead readWord(std::string& word, std::size_t limit) {
  word.clear();
  int c = std::getchar();
  while (c != EOF && isBlank(c)) c = std::getchar();
  if (c == EOF) return WordRead::EndOfInput;
  while (c != EOF && !isBlank(c)) {
    if (word.size() == limit) return WordRead::TooLong;
    word.push_back(static_cast<char>(c));
    c = std::getchar();
  }
  if (c != EOF) std::ungetc(c, stdin);
  return WordRead::Word;
}

void discardLine() {
  int c = std::getchar();
  while (c != EOF && c != '\n') c = std::getchar();
}

int readChar() {
  const int c = std::getchar();
  return c == EOF ? -1 : c;
}

}  // namespace quorvel::console
