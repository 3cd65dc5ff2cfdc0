// The main thread's stack, made ready before the run needs it.
#pragma once

namespace quorvel::stack {

// POSIX: grows the stack's mapping now by what the deepest call of a run may use (a library's
// message formatting included), without making its pages. Under a limit on the address
// space (ulimit -v) the kernel cannot grow the stack once the heap has taken what is left, and a
// call that then goes deeper dies of SIGSEGV; grown at the start, it never has to. Windows commits
// its stacks as they are used, within the reserve they were made with: nothing to do.
void reserve();

}  // namespace quorvel::stack
