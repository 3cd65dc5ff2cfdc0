// What the program undoes when a signal ends it part way (interrupts_posix.cpp and
// interrupts_windows.cpp): the page's temporary file is removed and the terminal's modes come back.
#pragma once

#include <cstdint>
#include <string>

namespace quorvel::interrupts {

// From here on every signal whose default action ends the process (SIGINT, SIGTERM, SIGHUP,
// SIGUSR1, SIGALRM, SIGXFSZ, SIGSEGV, SIGABRT and the rest, real-time signals included) first
// undoes what is in flight and then ends the process as that signal would have; signals ignored
// when the program started stay ignored. On Windows, Ctrl-C and Ctrl-Break while a page is being
// written make the write fail, and the run then ends with STATUS_CONTROL_C_EXIT (see
// requested()); closing the console window, logging off or shutting down, after which Windows
// ends the process itself, remove the temporary files from the handler.
void install();

// The most pages written at once: one temporary file for each of as many workers.
inline constexpr unsigned kMostWorkers = 256;

// The calling thread's temporary file is held in `slot` (below kMostWorkers) from here on; the
// main thread's, until it says otherwise, in slot 0.
void useSlot(unsigned slot);

// The file that a signal must remove, or none, for the calling thread's slot: `name` in the open
// folder `folder` (POSIX), so that no path length can keep it from being removed; on Windows,
// `name` is its path.
void holdTemporaryFile(std::intptr_t folder, const std::string& name);
void releaseTemporaryFile();
// From here on until released, an ending signal first puts the terminal's colours and cursor back
// (POSIX; on Windows the run puts them back itself once requested() says so).
void holdTerminalText();
void releaseTerminalText();

// Windows: true once the console asked the program to stop; the page's writes then fail.
// Always false on POSIX, where the signal ends the process itself.
bool requested();
// Ends the process as the interruption that requested() reports would have ended it.
[[noreturn]] void endAsInterrupted();

}  // namespace quorvel::interrupts
