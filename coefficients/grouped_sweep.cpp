#include "coefficients/grouped_sweep.hpp"
#include "coefficients/vector_lanes.hpp"

#include <algorithm>
#include <atomic>

namespace inb {

namespace {

using vector_lanes::Lanes;
using vector_lanes::load;
using vector_lanes::store;
template <int G, class V>
inline __attribute__((always_inline)) bool any_nonzero(const V& v) {
  bool any = false;
  for (int k = 0; k < G; ++k) any |= v[k] != 0.0f;
  return any;
}

template <int G, bool FloatAdds, class Pending>
inline __attribute__((always_inline)) std::int64_t sweep(const LocalRecord* record, float* weight, Pending& pending,
                                                         const std::int32_t* start, int members, double* out) {
  using F = typename Lanes<G>::F;
  using D = typename Lanes<G>::D;
  std::int64_t top = 0;
  for (int k = 0; k < members; ++k) {
    weight[std::size_t{static_cast<std::uint32_t>(start[k])} * G + k] = 1.0f;
    pending.insert(start[k]);
    top = std::max<std::int64_t>(top, start[k]);
  }
  D sum = D{} - 1.0;
  std::int64_t visits = 0;
  // The record of the row to visit next is read, and its parents' weights
  // asked for, before the row just taken is visited.
  std::int64_t j = pending.take_largest(top + 1);
  LocalRecord r = record[j];
  while (j != 0) {
    ++visits;
    float* const row = weight + static_cast<std::size_t>(j) * G;
    F w;
    load(w, row);
    store(row, F{});
    float* const ps = weight + std::size_t{static_cast<std::uint32_t>(r.sire)} * G;
    float* const pd = weight + std::size_t{static_cast<std::uint32_t>(r.dam)} * G;
    const D wd = __builtin_convertvector(w, D);
    // The unknown parent's row 0 takes halves too (no branch) and is never
    // visited: the sweep ends when 0 is the largest code left.  When the
    // sire and dam are one animal, its weight gets both halves in turn.
    F p;
    if constexpr (FloatAdds) {
      const F half = w * 0.5f;
      load(p, ps);
      store(ps, p + half);
      pending.insert(r.sire);
      __builtin_prefetch(record + r.sire);
      load(p, pd);
      store(pd, p + half);
      pending.insert(r.dam);
      __builtin_prefetch(record + r.dam);
    } else {
      const D half = wd * 0.5;
      load(p, ps);
      p = __builtin_convertvector(__builtin_convertvector(p, D) + half, F);
      store(ps, p);
      if (any_nonzero<G>(p)) pending.insert(r.sire);
      load(p, pd);
      p = __builtin_convertvector(__builtin_convertvector(p, D) + half, F);
      store(pd, p);
      if (any_nonzero<G>(p)) pending.insert(r.dam);
    }
    sum = sum + wd * wd * static_cast<double>(r.dvar);
    j = pending.take_largest(j);
    r = record[j];
    __builtin_prefetch(weight + std::size_t{static_cast<std::uint32_t>(r.sire)} * G);
    __builtin_prefetch(weight + std::size_t{static_cast<std::uint32_t>(r.dam)} * G);
  }
  store(weight, F{});
  for (int k = 0; k < members; ++k) out[k] = sum[k];
  return visits;
}

#define INB_SWEEP_ARGS(Pending) \
  const LocalRecord *record, float *weight, Pending &pending, const std::int32_t *start, int members, double *sum
#define INB_SWEEP_PASS record, weight, pending, start, members, sum
#define INB_DEFINE_KERNEL(prefix, attributes)                                                                  \
  template <int G, bool FloatAdds, class Pending>                                                              \
  attributes std::int64_t prefix##_sweep(INB_SWEEP_ARGS(Pending)) {                                            \
    return sweep<G, FloatAdds>(INB_SWEEP_PASS);                                                                \
  }                                                                                                            \
  template <class Pending>                                                                                     \
  SweepOver<Pending> prefix##_kernel(int lanes, bool float_adds) {                                             \
    if (lanes == 16) return float_adds ? &prefix##_sweep<16, true, Pending> : &prefix##_sweep<16, false, Pending>; \
    return float_adds ? &prefix##_sweep<8, true, Pending> : &prefix##_sweep<8, false, Pending>;                \
  }

INB_DEFINE_KERNEL(plain, __attribute__((flatten)))
#if INB_X86_KERNELS
INB_DEFINE_KERNEL(avx2, __attribute__((target("avx2"), flatten)))
INB_DEFINE_KERNEL(avx512, __attribute__((target("avx512f"), flatten)))
#endif

}  // namespace

namespace {
std::atomic<unsigned> allowed_kernels{~0u};
}  // namespace

void allow_kernels_for_tests(unsigned allowed) { allowed_kernels.store(allowed); }

bool kernel_available(SweepKernel kernel) {
  if (kernel != SweepKernel::plain && kernel != SweepKernel::automatic &&
      (allowed_kernels.load(std::memory_order_relaxed) >> static_cast<unsigned>(kernel) & 1) == 0)
    return false;
  switch (kernel) {
    case SweepKernel::automatic:
    case SweepKernel::plain:
      return true;
#if INB_X86_KERNELS
    case SweepKernel::avx2:
      __builtin_cpu_init();
      return __builtin_cpu_supports("avx2");
    case SweepKernel::avx512:
      __builtin_cpu_init();
      return __builtin_cpu_supports("avx512f");
#else
    default:
      return false;
#endif
  }
  return false;
}

SweepKernel best_kernel() {
  if (kernel_available(SweepKernel::avx512)) return SweepKernel::avx512;
  return SweepKernel::plain;
}

int natural_lanes(SweepKernel kernel) {
  if (kernel == SweepKernel::automatic) kernel = best_kernel();
  return kernel == SweepKernel::avx512 ? 16 : 8;
}

const char* kernel_name(SweepKernel kernel) {
  switch (kernel) {
    case SweepKernel::automatic:
      return kernel_name(best_kernel());
    case SweepKernel::plain:
      return "plain";
    case SweepKernel::avx2:
      return "AVX2";
    case SweepKernel::avx512:
      return "AVX-512";
  }
  return "?";
}

namespace {

template <class Pending>
SweepOver<Pending> kernel_sweep(SweepKernel kernel, int lanes, bool float_adds) {
  if (kernel == SweepKernel::automatic) kernel = best_kernel();
  switch (kernel) {
#if INB_X86_KERNELS
    case SweepKernel::avx512:
      return avx512_kernel<Pending>(lanes, float_adds);
    case SweepKernel::avx2:
      return avx2_kernel<Pending>(lanes, float_adds);
#endif
    default:
      return plain_kernel<Pending>(lanes, float_adds);
  }
}

}  // namespace

SweepFunction sweep_function(SweepKernel kernel, int lanes, bool float_adds) {
  return kernel_sweep<PendingRows>(kernel, lanes, float_adds);
}

WideSweepFunction wide_sweep_function(SweepKernel kernel, int lanes, bool float_adds) {
  return kernel_sweep<PendingCodes>(kernel, lanes, float_adds);
}

}  // namespace inb
