#include <conio.h>
#include <windows.h>

#include <cstdio>

#include "platform/console.h"

namespace quorvel::console {

int waitForKey() {
  std::fflush(stdout);
  // Output to a file or a pipe: nobody is looking at a window.
  DWORD mode = 0;
  if (GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) == 0) return -1;
  // _getch would wait on a console that is not there; without one there is no key to wait for.
  HANDLE console =
      CreateFileA("CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                  nullptr, OPEN_EXISTING, 0, nullptr);
  if (console == INVALID_HANDLE_VALUE) return -1;
  CloseHandle(console);
  const int key = _getch();
  // Arrows and function keys arrive as 0 or 224 followed by the key's own code.
  if (key == 0 || key == 224) _getch();
  return key;
}

}  // namespace quorvel::console
