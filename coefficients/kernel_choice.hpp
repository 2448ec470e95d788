#pragma once
// How a thread of inbcoe chooses the kernel of its sweeps, timing those the
// processor has on its first sweeps.
#include <algorithm>
#include <cstdint>
#include <span>

#include "coefficients/grouped_sweep.hpp"
#include "coefficients/listed_sweep.hpp"

namespace inb {

// Of kernels whose best times per row visited are `best` (the plain
// kernel's first), the one to go on with: the plain one unless another is
// faster by more than 5 %, then the fastest.
int faster_than_plain(std::span<const double> best);

// The kernel of a thread's sweeps.  When one was asked for, that one;
// otherwise every kernel the processor has takes its turn on the thread's
// first sweeps (their results are the same bit for bit), in rounds, and the
// one that took the least time per row visited in its best round goes on:
// the plain one unless another is faster by more than 5 % (the plain kernel
// is never beaten by one that is slower here).
class KernelChoice {
 public:
  static constexpr int rounds = 3;
  static constexpr int sweeps_a_round = 8;  // of each kernel

  void offer(SweepKernel kernel, ListedSweepFunction function) {
    kernel_[count_] = kernel;
    function_[count_] = function;
    best_[count_] = -1;
    ++count_;
    left_ = count_ > 1 ? rounds * sweeps_a_round * count_ : 0;
  }
  bool timing() const { return left_ > 0; }
  ListedSweepFunction next() const { return function_[timing() ? turn_ : chosen_]; }
  SweepKernel kernel() const { return kernel_[chosen_]; }

  // What the sweep given by next() took, while timing.
  void took(std::int64_t rows, double seconds) {
    rows_[turn_] += rows;
    seconds_[turn_] += seconds;
    turn_ = (turn_ + 1) % count_;
    if (--left_ % (sweeps_a_round * count_) != 0) return;
    for (int k = 0; k < count_; ++k) {  // a round is over
      const double per_row = seconds_[k] / static_cast<double>(std::max<std::int64_t>(rows_[k], 1));
      if (best_[k] < 0 || per_row < best_[k]) best_[k] = per_row;
      rows_[k] = 0;
      seconds_[k] = 0;
    }
    if (left_ == 0) chosen_ = faster_than_plain(std::span<const double>(best_, static_cast<std::size_t>(count_)));
  }

 private:
  SweepKernel kernel_[3] = {};
  ListedSweepFunction function_[3] = {};
  std::int64_t rows_[3] = {};
  double seconds_[3] = {}, best_[3] = {};
  int count_ = 0, turn_ = 0, chosen_ = 0, left_ = 0;
};

}  // namespace inb
