#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>

#include "platform/stack.h"

namespace quorvel::stack {

namespace {

constexpr std::size_t kReserved = std::size_t{256} * 1024;

// Touches a page of every 4 KiB of a frame of kReserved bytes, then gives the pages back to the
// system: the mapping stays as large, its pages empty until used again.
[[gnu::noinline]] void grow() {
  volatile std::uint8_t frame[kReserved];
  for (std::size_t at = 0; at < kReserved; at += 4096) frame[at] = 0;
  const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  // The whole pages inside the frame, reached from the frame itself.
  auto* const start = const_cast<std::uint8_t*>(&frame[0]);
  const auto address = reinterpret_cast<std::uintptr_t>(start);
  const std::uintptr_t skip = (page - address % page) % page;
  if (kReserved > skip + page) {
    ::madvise(start + skip, (kReserved - skip) & ~(page - 1), MADV_DONTNEED);
  }
}

}  // namespace

void reserve() {
  // A stack limited to less than twice the frame (ulimit -s) is left as it is.
  rlimit limit{};
  if (::getrlimit(RLIMIT_STACK, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
      limit.rlim_cur < 2 * kReserved) {
    return;
  }
  grow();
}

}  // namespace quorvel::stack
