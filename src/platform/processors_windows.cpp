/*
 * Gets the processor count from a single Windows call.
 */
#include <windows.h>

#include "platform/processors.h"

namespace quorvel {

unsigned processorCount() {
  const DWORD count = GetActiveProcessorCount(ALL_PROCESSOR_GROUPS);
  // Zero means the call failed.
  return count > 0 ? static_cast<unsigned>(count) : 1;
}

}  // namespace quorvel
