// The console: text out on standard output, words and characters in from standard input
// (console.cpp), and the closing key read straight from the terminal (console_posix.cpp and
// console_windows.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace quorvel::console {

void write(std::string_view text);
// To standard error, at once.
void writeError(std::string_view text);
// Writes and flushes, so the question is on screen before the program waits for its answer.
void prompt(std::string_view text);

enum class WordRead : unsigned char { Word, EndOfInput, TooLong };

// Skips white space, line ends included, then reads up to the next white-space character, which
// stays unread. EndOfInput when the input ends before a word starts; TooLong, with nothing more
// read, when the word goes on past `limit` bytes.
WordRead readWord(std::string& word, std::size_t limit);
// Drops the rest of the typed line, its line end included.
void discardLine();
// One character, white space included; -1 at the end of the input.
int readChar();

// Waits for one key press on the terminal, without echo and without Enter, and returns its first
// byte (Windows: its first code). A key that sends several bytes is consumed whole. The wait is
// for a console window that would close with the program: it happens only when standard output
// is a terminal (a console) and the process is in that terminal's foreground process group;
// otherwise, and without a terminal, it returns -1 at once. The key comes from the terminal
// itself, also when standard input is redirected.
int waitForKey();

// The size of the terminal standard output is, in characters and, where it says, in pixels (0
// where it does not); all 0 when standard output is no terminal.
struct TerminalSize {
  unsigned columns = 0;
  unsigned rows = 0;
  unsigned widthPixels = 0;
  unsigned heightPixels = 0;
};
TerminalSize terminalSize();

// Waits `ms` milliseconds between two frames of an animation in the terminal; false where the run
// was asked to stop meanwhile (Windows' Ctrl-C: POSIX signals end the process themselves).
bool pauseFor(std::uint32_t ms);

// The escapes that put the terminal's colours and cursor back, written straight to standard
// output: for an animation in the terminal that is interrupted part way.
inline constexpr char kTerminalRestore[] = "\x1b[0m\x1b[?25h";
void restoreTerminal();

// While one is held, the console standard output is takes ANSI colour escapes (Windows: virtual
// terminal processing, turned on where it was off); it is put back as it was when the hold ends.
class ColourEscapes {
 public:
  ColourEscapes();
#if defined(_WIN32)
  ~ColourEscapes();
#endif
  ColourEscapes(const ColourEscapes&) = delete;
  ColourEscapes& operator=(const ColourEscapes&) = delete;

#if defined(_WIN32)
 private:
  unsigned long saved_ = 0;  // the console's mode before
  bool changed_ = false;
#endif
};

}  // namespace quorvel::console
