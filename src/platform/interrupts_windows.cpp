#include <windows.h>

#include <atomic>

#include "platform/interrupts.h"

namespace quorvel::interrupts {

namespace {

std::atomic<bool> writingPage{false};
std::atomic<bool> stopAsked{false};

// Runs on a thread of its own. While a page is being written the run is asked to stop, so that
// the main thread removes the temporary file itself; otherwise the default handler ends the
// process at once.
BOOL WINAPI onConsoleEvent(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT) {
    return FALSE;
  }
  if (!writingPage) return FALSE;
  stopAsked = true;
  return TRUE;
}

}  // namespace

void install() {
  SetConsoleCtrlHandler(onConsoleEvent, TRUE);
}

void holdTemporaryFile(std::intptr_t, const std::string&) {
  writingPage = true;
}

void releaseTemporaryFile() {
  writingPage = false;
}

bool requested() {
  return stopAsked;
}

void endAsInterrupted() {
  ExitProcess(static_cast<UINT>(STATUS_CONTROL_C_EXIT));
}

}  // namespace quorvel::interrupts
