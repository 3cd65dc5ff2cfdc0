#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "platform/interrupts.h"
#include "platform/terminal_hold.h"

namespace quorvel {

namespace {

// What the handler undoes, kept where an async-signal-safe handler can read it: fixed buffers,
// and flags set only once the data they guard is complete.
char temporaryPath[16 * 1024];
volatile sig_atomic_t haveTemporary = 0;
int terminalFd = -1;
termios terminalModes{};
volatile sig_atomic_t haveTerminal = 0;

extern "C" void onInterrupt(int signal) {
  if (haveTemporary != 0) ::unlink(temporaryPath);
  if (haveTerminal != 0) ::tcsetattr(terminalFd, TCSANOW, &terminalModes);
  // SA_RESETHAND put the default action back and SA_NODEFER left the signal unblocked: raising
  // it again ends the process the way the signal would have.
  ::raise(signal);
}

}  // namespace

namespace interrupts {

void install() {
  for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGXFSZ}) {
    struct sigaction old {};
    if (::sigaction(signal, nullptr, &old) != 0 || old.sa_handler == SIG_IGN) continue;
    struct sigaction action {};
    action.sa_handler = onInterrupt;
    action.sa_flags = SA_RESETHAND | SA_NODEFER;
    sigemptyset(&action.sa_mask);
    ::sigaction(signal, &action, nullptr);
  }
}

void holdTemporaryFile(const std::string& path) {
  haveTemporary = 0;
  if (path.size() >= sizeof temporaryPath) return;
  std::memcpy(temporaryPath, path.c_str(), path.size() + 1);
  haveTemporary = 1;
}

void releaseTemporaryFile() {
  haveTemporary = 0;
}

bool requested() {
  return false;
}

// Never asked for: a signal ends the process from its handler.
void endAsInterrupted() {
  std::abort();
}

}  // namespace interrupts

void holdTerminal(int fd, const termios& modes) {
  haveTerminal = 0;
  terminalFd = fd;
  terminalModes = modes;
  haveTerminal = 1;
}

void releaseTerminal() {
  haveTerminal = 0;
}

}  // namespace quorvel
