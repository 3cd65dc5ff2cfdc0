#include <sched.h>
#include <unistd.h>

#include <algorithm>

#include "platform/processors.h"

namespace quorvel {

unsigned processorCount() {
#ifdef CPU_COUNT
  // A process confined to some processors (taskset, a container's cpuset) runs on those alone.
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) == 0) {
    return static_cast<unsigned>(std::max(CPU_COUNT(&set), 1));
  }
#endif
  const long online = ::sysconf(_SC_NPROCESSORS_ONLN);
  return online > 0 ? static_cast<unsigned>(online) : 1;
}

}  // namespace quorvel
