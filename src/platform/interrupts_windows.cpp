#include <windows.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <mutex>
#include <string>

#include "platform/interrupts.h"
#include "platform/windows_text.h"

namespace quorvel::interrupts {

namespace {

// The temporary files being written, one for each worker, by their paths.
struct Held {
  std::mutex lock;
  std::array<std::wstring, kMostWorkers> paths;
};

Held& held() {
  static Held files;
  return files;
}

std::atomic<bool> stopAsked{false};
thread_local unsigned slotOfThread = 0;

// Runs on a thread of its own. While a page is being written, Ctrl-C and Ctrl-Break ask the run to
// stop, so that the thread writing it removes the temporary file itself; otherwise the default
// handler ends the process at once. Closing the console, logging off and shutting down end the
// process once this returns, whatever it answers: the temporary files are removed here, and the
// writes fail from now on. A file still open is removed once its last handle closes, as the
// process ends; it was opened to be shared for deletion.
BOOL WINAPI onConsoleEvent(DWORD event) {
  const bool ending =
      event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT;
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && !ending) return FALSE;
  Held& files = held();
  const std::lock_guard<std::mutex> hold(files.lock);
  const auto writing = [](const std::wstring& path) { return !path.empty(); };
  if (std::none_of(files.paths.begin(), files.paths.end(), writing)) return FALSE;
  stopAsked = true;
  if (ending) {
    for (std::wstring& path : files.paths) {
      if (!path.empty()) DeleteFileW(path.c_str());
    }
  }
  return TRUE;
}

}  // namespace

void install() {
  SetConsoleCtrlHandler(onConsoleEvent, TRUE);
}

void useSlot(unsigned slot) {
  slotOfThread = slot < kMostWorkers ? slot : 0;
}

void holdTemporaryFile(std::intptr_t, const std::string& name) {
  std::wstring path = windows::systemPath(name);
  Held& files = held();
  const std::lock_guard<std::mutex> hold(files.lock);
  files.paths[slotOfThread] = std::move(path);
}

void releaseTemporaryFile() {
  Held& files = held();
  const std::lock_guard<std::mutex> hold(files.lock);
  files.paths[slotOfThread].clear();
}

void holdTerminalText() {}
void releaseTerminalText() {}

bool requested() {
  return stopAsked;
}

void endAsInterrupted() {
  ExitProcess(static_cast<UINT>(STATUS_CONTROL_C_EXIT));
}

}  // namespace quorvel::interrupts
