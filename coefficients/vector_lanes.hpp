#pragma once

// What the sweep kernels share: one lane per animal of a group, the weights
// of a row in single precision and the running sums in double.  Loads and
// stores go through memcpy, so the rows need no particular alignment.

// Kernels for particular instruction sets: GCC and Clang on x86-64, chosen
// at run time.  Everywhere else the portable kernel alone.
#if (defined(__GNUC__) || defined(__clang__)) && (defined(__x86_64__) || defined(__i386__))
#define INB_X86_KERNELS 1
#else
#define INB_X86_KERNELS 0
#endif

namespace inb::vector_lanes {

template <int G>
struct Lanes {
  typedef float F __attribute__((vector_size(4 * G)));
  typedef double D __attribute__((vector_size(8 * G)));
};

template <class V>
inline __attribute__((always_inline)) void load(V& v, const float* p) {
  __builtin_memcpy(&v, p, sizeof v);
}
template <class V>
inline __attribute__((always_inline)) void store(float* p, const V& v) {
  __builtin_memcpy(p, &v, sizeof v);
}

}  // namespace inb::vector_lanes
