#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "platform/stack.h"

namespace quorvel::stack {

namespace {

constexpr std::size_t kMostReserved = std::size_t{256} * 1024;
constexpr std::size_t kLeastReserved = std::size_t{16} * 1024;

// Touches a page of every 4 KiB of a frame of Bytes bytes, then gives the pages back to the
// system: the mapping stays as large, its pages empty until used again.
template <std::size_t Bytes>
[[gnu::noinline]] void grow() {
  volatile std::uint8_t frame[Bytes];
  for (std::size_t at = 0; at < Bytes; at += 4096) frame[at] = 0;
  const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  // The whole pages inside the frame, reached from the frame itself.
  auto* const start = const_cast<std::uint8_t*>(&frame[0]);
  const auto address = reinterpret_cast<std::uintptr_t>(start);
  const std::uintptr_t skip = (page - address % page) % page;
  if (Bytes > skip + page) ::madvise(start + skip, (Bytes - skip) & ~(page - 1), MADV_DONTNEED);
}

// The address space the process may still map under its limit, or SIZE_MAX without one.
std::size_t addressSpaceLeft() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return SIZE_MAX;
  unsigned long pages = 0;
  std::FILE* statm = std::fopen("/proc/self/statm", "r");
  if (statm == nullptr) return 0;
  const bool read = std::fscanf(statm, "%lu", &pages) == 1;
  std::fclose(statm);
  if (!read) return 0;
  const std::size_t used = pages * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
  return limit.rlim_cur > used ? static_cast<std::size_t>(limit.rlim_cur - used) : 0;
}

}  // namespace

void reserve() {
  // A stack limited to less than twice the frame (ulimit -s) is left as it is.
  rlimit limit{};
  if (::getrlimit(RLIMIT_STACK, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
      limit.rlim_cur < 2 * kMostReserved) {
    return;
  }
  // Under a limit the program barely fits in, growing the stack would be what fails: a quarter of
  // what is left at most, and nothing when that is too little to matter.
  const std::size_t left = addressSpaceLeft() / 4;
  if (left >= kMostReserved) {
    grow<kMostReserved>();
  } else if (left >= 4 * kLeastReserved) {
    grow<4 * kLeastReserved>();
  } else if (left >= kLeastReserved) {
    grow<kLeastReserved>();
  }
}

}  // namespace quorvel::stack
