#include "page/column_sums.h"

namespace quorvel {

// On x86-64 Linux the loop is also built for AVX2 and the better of the two is chosen when the
// program starts (an ifunc): twice the bytes per instruction where the processor has it.
#if defined(__x86_64__) && defined(__linux__) && defined(__GNUC__) && !defined(__clang__)
__attribute__((target_clones("avx2", "default")))
#endif
void addToColumnSums(std::uint16_t* sums, const std::uint8_t* bytes, std::size_t count) {
  for (std::size_t k = 0; k < count; ++k) {
    sums[k] = static_cast<std::uint16_t>(sums[k] + bytes[k]);
  }
}

}  // namespace quorvel
