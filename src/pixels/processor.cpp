/*
 * Asks the processor once, on the first call, and keeps the answer; builds without the kernels
 * return false.
 */
#include "pixels/processor.h"

namespace quorvel {

bool bytePermutesInVectors() {
#if defined(QUORVEL_VBMI_KERNELS)
  static const bool has = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vbmi") &&
           __builtin_cpu_supports("avx512vl");
  }();
  return has;
#else
  return false;
#endif
}

}  // namespace quorvel
