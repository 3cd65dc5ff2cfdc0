#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "platform/console.h"
#include "platform/interrupts.h"
#include "platform/terminal_hold.h"

namespace quorvel {

namespace {

// What the handler undoes, kept where an async-signal-safe handler can read it: fixed buffers,
// and flags set only once the data they guard is complete.
// A file name is at most 255 bytes; the folder is open, so the path's length does not matter.
// One for each worker that may be writing a page.
struct Temporary {
  char name[256];
  int folder = -1;
  volatile sig_atomic_t held = 0;
};
Temporary temporaries[interrupts::kMostWorkers];
thread_local unsigned slotOfThread = 0;
int terminalFd = -1;
termios terminalModes{};
volatile sig_atomic_t haveTerminal = 0;
volatile sig_atomic_t terminalText = 0;

extern "C" void onInterrupt(int signal) {
  for (const Temporary& temporary : temporaries) {
    if (temporary.held != 0) ::unlinkat(temporary.folder, temporary.name, 0);
  }
  if (haveTerminal != 0) ::tcsetattr(terminalFd, TCSANOW, &terminalModes);
  if (terminalText != 0) console::restoreTerminal();
  // SA_RESETHAND put the default action back and SA_NODEFER left the signal unblocked: raising
  // it again ends the process the way the signal would have.
  ::raise(signal);
}

// Every signal whose default action ends the process, as the system numbers them here.
constexpr int kEndingSignals[] = {
    SIGHUP,    SIGINT,  SIGQUIT, SIGILL,  SIGTRAP, SIGABRT, SIGBUS,    SIGFPE,  SIGSEGV, SIGUSR1,
    SIGUSR2,   SIGPIPE, SIGALRM, SIGTERM, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGSYS,
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
#ifdef SIGPOLL
    SIGPOLL,
#endif
#ifdef SIGPWR
    SIGPWR,
#endif
#ifdef SIGEMT
    SIGEMT,
#endif
#ifdef SIGLOST
    SIGLOST,
#endif
};

// Only signals left at their default: one ignored when the program started stays ignored, and
// one that a sanitizer's runtime already handles keeps its report.
void catchSignal(int signal) {
  struct sigaction old {};
  if (::sigaction(signal, nullptr, &old) != 0 || (old.sa_flags & SA_SIGINFO) != 0 ||
      old.sa_handler != SIG_DFL) {
    return;
  }
  struct sigaction action {};
  action.sa_handler = onInterrupt;
  // SA_ONSTACK: a stack that overflowed still has room for the handler.
  action.sa_flags = SA_RESETHAND | SA_NODEFER | SA_ONSTACK;
  sigemptyset(&action.sa_mask);
  ::sigaction(signal, &action, nullptr);
}

}  // namespace

namespace interrupts {

void install() {
  static char alternateStack[64 * 1024];
  stack_t stack{};
  stack.ss_sp = alternateStack;
  stack.ss_size = sizeof alternateStack;
  ::sigaltstack(&stack, nullptr);
  for (const int signal : kEndingSignals) catchSignal(signal);
#ifdef SIGRTMIN
  for (int signal = SIGRTMIN; signal <= SIGRTMAX; ++signal) catchSignal(signal);
#endif
}

void useSlot(unsigned slot) {
  slotOfThread = slot < kMostWorkers ? slot : 0;
}

void holdTemporaryFile(std::intptr_t folder, const std::string& name) {
  Temporary& temporary = temporaries[slotOfThread];
  temporary.held = 0;
  if (name.size() >= sizeof temporary.name) return;
  std::memcpy(temporary.name, name.c_str(), name.size() + 1);
  temporary.folder = static_cast<int>(folder);
  temporary.held = 1;
}

void releaseTemporaryFile() {
  temporaries[slotOfThread].held = 0;
}

void holdTerminalText() {
  terminalText = 1;
}

void releaseTerminalText() {
  terminalText = 0;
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
