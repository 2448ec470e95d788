#pragma once
// The sweep kernels this processor can run, for tests that force each of
// them; a kernel it lacks is named as skipped.
#include <cstdio>
#include <vector>

#include "coefficients/grouped_sweep.hpp"

namespace inb::testing {

inline std::vector<SweepKernel> kernels_here() {
  std::vector<SweepKernel> kernels;
  for (const SweepKernel k : {SweepKernel::plain, SweepKernel::avx2, SweepKernel::avx512})
    if (kernel_available(k)) {
      kernels.push_back(k);
    } else {
      std::printf("[ SKIPPED  ] kernel %s: this processor lacks its instructions\n", kernel_name(k));
    }
  return kernels;
}

}  // namespace inb::testing
