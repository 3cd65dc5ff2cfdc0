// What the processor the program runs on can do, and how a loop is built for more than the
// baseline one: the one place that knows the vector features and their macros. The kernels files
// (pixels/fit_kernels.cpp, page/page_kernels.cpp) build their loops with them.
#pragma once

// On x86-64 Linux the loops are also built for AVX2 and the better of the two is chosen when the
// program starts (an ifunc): twice the bytes per instruction where the processor has it.
#if defined(__x86_64__) && defined(__linux__) && defined(__GNUC__) && !defined(__clang__) && \
    !defined(QUORVEL_SCALAR_KERNELS)
#define QUORVEL_VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
// And the bit count with the processor's own popcnt, which x86-64's baseline lacks (without it
// the count is a call to libgcc's loop a word).
#define QUORVEL_POPCOUNT_CLONES __attribute__((target_clones("popcnt", "default")))
// And the colour-table lookups in vector byte permutes, where the processor has AVX-512 VBMI.
#define QUORVEL_VBMI_KERNELS
#else
#define QUORVEL_VECTOR_CLONES
#define QUORVEL_POPCOUNT_CLONES
#endif
#if defined(QUORVEL_VBMI_KERNELS)
#include <immintrin.h>
#define QUORVEL_VBMI __attribute__((target("avx512f,avx512bw,avx512vl,avx512vbmi")))
#endif

#if defined(__SSE2__) && !defined(QUORVEL_SCALAR_KERNELS)
#define QUORVEL_SSE2_KERNELS
#include <emmintrin.h>
#endif

// The scalar build keeps the compiler from turning the plain loops into vector code of its own,
// so that it runs what a processor without vectors would.
#if defined(QUORVEL_SCALAR_KERNELS) && defined(__GNUC__) && !defined(__clang__)
#define QUORVEL_PLAIN_LOOP __attribute__((optimize("no-tree-vectorize")))
#else
#define QUORVEL_PLAIN_LOOP
#endif

namespace quorvel {

// Whether the processor permutes vectors of bytes (AVX-512 VBMI) and the build has the code that
// does.
bool bytePermutesInVectors();

}  // namespace quorvel
