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

// Adds half of a place's weights w (WF lanes) to the weights of its sire's
// and its dam's places, in that order.  Single-precision adds where they
// round as the double sum does; otherwise the half and the sum in double,
// rounded back to single.  The unknown parent's place takes halves too (no
// branch; callers clear it at the end), and when the sire and dam are one
// animal its weights get both halves in turn.
template <bool FloatAdds, int WF>
inline __attribute__((always_inline)) void give_halves(const typename Lanes<WF>::F& w, float* sire, float* dam) {
  using F = typename Lanes<WF>::F;
  F p;
  if constexpr (FloatAdds) {
    const F half = w * 0.5f;
    load(p, sire);
    store(sire, p + half);
    load(p, dam);
    store(dam, p + half);
  } else {
    using DF = typename Lanes<WF>::D;
    const DF half = __builtin_convertvector(w, DF) * 0.5;
    load(p, sire);
    store(sire, __builtin_convertvector(__builtin_convertvector(p, DF) + half, F));
    load(p, dam);
    store(dam, __builtin_convertvector(__builtin_convertvector(p, DF) + half, F));
  }
}

}  // namespace inb::vector_lanes
