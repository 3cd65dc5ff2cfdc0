#include <conio.h>
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "platform/console.h"
#include "platform/console_stream.h"
#include "platform/interrupts.h"
#include "platform/windows_text.h"

namespace quorvel::console {

namespace detail {

namespace {

// The standard handle when it is a console window, else nullptr.
HANDLE consoleWindow(DWORD which) {
  HANDLE handle = GetStdHandle(which);
  DWORD mode = 0;
  if (handle == INVALID_HANDLE_VALUE || handle == nullptr) return nullptr;
  return GetConsoleMode(handle, &mode) != 0 ? handle : nullptr;
}

// What the console window gave and the program has not read yet, in UTF-8.
struct ConsoleInput {
  std::string bytes;
  std::size_t next = 0;
  std::wstring highSurrogate;  // the first half of a pair whose second half comes next time
  bool ended = false;
};

ConsoleInput consoleInput;
int givenBack = EOF;

// One line (or what the window holds) from the console; false at the end of the input.
bool readConsole(HANDLE console) {
  if (consoleInput.ended) return false;
  wchar_t chunk[1024];
  DWORD got = 0;
  if (ReadConsoleW(console, chunk, static_cast<DWORD>(std::size(chunk)), &got, nullptr) == 0 ||
      got == 0) {
    consoleInput.ended = true;
    return false;
  }
  std::wstring text = consoleInput.highSurrogate + std::wstring(chunk, got);
  consoleInput.highSurrogate.clear();
  if (text.back() >= 0xD800 && text.back() <= 0xDBFF) {
    consoleInput.highSurrogate = text.back();
    text.pop_back();
  }
  // Ctrl-Z at the start of a line ends the input, as it does for the C runtime's text mode.
  if (text.rfind(L"\x1a", 0) == 0) {
    consoleInput.ended = true;
    return false;
  }
  text.erase(std::remove(text.begin(), text.end(), L'\r'), text.end());
  consoleInput.bytes = windows::toUtf8(text);
  consoleInput.next = 0;
  return true;
}

}  // namespace

void put(std::FILE* stream, std::string_view text) {
  HANDLE console = consoleWindow(stream == stderr ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);
  if (console == nullptr) {
    std::fwrite(text.data(), 1, text.size(), stream);
    return;
  }
  // What the C runtime holds goes out first, so that the text stays in order.
  std::fflush(stream);
  const std::wstring wide = windows::toUtf16(text);
  const wchar_t* rest = wide.data();
  std::size_t left = wide.size();
  while (left > 0) {
    DWORD wrote = 0;
    const auto chunk = static_cast<DWORD>(std::min<std::size_t>(left, 8192));
    if (WriteConsoleW(console, rest, chunk, &wrote, nullptr) == 0 || wrote == 0) return;
    rest += wrote;
    left -= wrote;
  }
}

int nextByte() {
  if (givenBack != EOF) {
    const int byte = givenBack;
    givenBack = EOF;
    return byte;
  }
  // Asked once: the question's answer comes a byte at a time.
  static const HANDLE console = consoleWindow(STD_INPUT_HANDLE);
  if (console == nullptr) return std::getchar();
  while (consoleInput.next == consoleInput.bytes.size()) {
    if (!readConsole(console)) return EOF;
  }
  return static_cast<unsigned char>(consoleInput.bytes[consoleInput.next++]);
}

void putBack(int byte) {
  givenBack = byte;
}

}  // namespace detail

int waitForKey() {
  std::fflush(stdout);
  // Output to a file or a pipe: nobody is looking at a window.
  if (detail::consoleWindow(STD_OUTPUT_HANDLE) == nullptr) return -1;
  // _getch would wait on a console that is not there; without one there is no key to wait for.
  HANDLE console =
      CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  nullptr, OPEN_EXISTING, 0, nullptr);
  if (console == INVALID_HANDLE_VALUE) return -1;
  CloseHandle(console);
  const int key = _getch();
  // Arrows and function keys arrive as 0 or 224 followed by the key's own code.
  if (key == 0 || key == 224) _getch();
  return key;
}

bool pauseFor(std::uint32_t ms) {
  // In slices, so that Ctrl-C ends the wait soon.
  constexpr std::uint32_t kSlice = 20;
  for (std::uint32_t waited = 0; waited < ms && !interrupts::requested();) {
    const std::uint32_t slice = std::min(kSlice, ms - waited);
    Sleep(slice);
    waited += slice;
  }
  return !interrupts::requested();
}

void restoreTerminal() {
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), kTerminalRestore, sizeof kTerminalRestore - 1,
            &written, nullptr);
}

TerminalSize terminalSize() {
  CONSOLE_SCREEN_BUFFER_INFO info{};
  if (GetConsoleScreenBufferInfo(GetStdHandle(STD_OUTPUT_HANDLE), &info) == 0) return {};
  // The window's size, not the buffer's: what shows without scrolling. No pixels are said.
  return {static_cast<unsigned>(info.srWindow.Right - info.srWindow.Left + 1),
          static_cast<unsigned>(info.srWindow.Bottom - info.srWindow.Top + 1), 0, 0};
}

ColourEscapes::ColourEscapes() {
  HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
  DWORD mode = 0;
  if (GetConsoleMode(out, &mode) == 0) return;  // a file or a pipe: the bytes go as they are
  saved_ = mode;
  if ((mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0) return;
  changed_ = SetConsoleMode(out, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}

ColourEscapes::~ColourEscapes() {
  if (changed_) SetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), static_cast<DWORD>(saved_));
}

}  // namespace quorvel::console
