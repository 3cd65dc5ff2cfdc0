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

// A frame of Bytes bytes, touched at its lowest address only: the kernel grows the stack's mapping
// to reach it, and the pages in between stay unmade until a call uses them.
template <std::size_t Bytes>
[[gnu::noinline]] void grow() {
  volatile std::uint8_t frame[Bytes];
  frame[0] = 0;
  static_cast<void>(frame[0]);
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
