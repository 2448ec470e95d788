/*
 * Decides at run time which sweep kernels may be used, from a process-wide mask and the
 * processor's own report, and derives the default kernel, its lanes and its name from that answer.
 */
#include "coefficients/grouped_sweep.hpp"
#include "coefficients/vector_lanes.hpp"

#include <atomic>

namespace inb {

namespace {
std::atomic<unsigned> allowed_kernels{~0u};
}  // namespace

void allow_kernels_for_tests(unsigned allowed) { allowed_kernels.store(allowed); }

bool kernel_available(SweepKernel kernel) {
  // The enumerator's value is the bit number: avx2 is 2, so a mask of 4 admits it and rules out
  // avx512, bit 3.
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
  // Resolved first, since automatic itself would get 8 lanes even where best_kernel picks AVX-512
  // with 16.
  if (kernel == SweepKernel::automatic) kernel = best_kernel();
  return kernel == SweepKernel::avx512 ? 16 : 8;
}

const char* kernel_name(SweepKernel kernel) {
  switch (kernel) {
    case SweepKernel::automatic:
      // Recurses once at most, as best_kernel never returns automatic.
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

}  // namespace inb
