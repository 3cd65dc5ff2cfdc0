// The POSIX console's part in the interrupt clean-up: the terminal modes to put back when a
// signal ends the key wait (interrupts_posix.cpp).
#pragma once

#include <termios.h>

namespace quorvel {

void holdTerminal(int fd, const termios& modes);
void releaseTerminal();

}  // namespace quorvel
