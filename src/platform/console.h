// The console: text out on standard output, words and characters in from standard input
// (console.cpp), and the closing key read straight from the terminal (console_posix.cpp and
// console_windows.cpp).
#pragma once

#include <string>
#include <string_view>

namespace quorvel::console {

void write(std::string_view text);
// Writes and flushes, so the question is on screen before the program waits for its answer.
void prompt(std::string_view text);

// Skips white space, line ends included, then reads up to the next white-space character, which
// stays unread. False when the input ends before a word starts.
bool readWord(std::string& word);
// Drops the rest of the typed line, its line end included.
void discardLine();
// One character, white space included; -1 at the end of the input.
int readChar();

// Waits for one key press on the terminal, without echo and without Enter, and returns its first
// byte (Windows: its first code). A key that sends several bytes is consumed whole. Returns -1 at
// once when the process has no terminal to read from.
int waitForKey();

}  // namespace quorvel::console
