// The processors this process may run on, for a run that converts on several at once.
#pragma once

namespace quorvel {

// At least 1: those the process's affinity allows (POSIX), or the active processors of every
// group (Windows).
unsigned processorCount();

}  // namespace quorvel
