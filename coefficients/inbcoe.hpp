#pragma once
#include <cstdint>
#include <span>

#include "coefficients/grouped_sweep.hpp"
#include "coefficients/kernel_choice.hpp"
#include "support/records/reporter.hpp"

namespace inb {

// Inbreeding coefficients of animals 1 .. n of a coded pedigree (every known
// parent code smaller than the animal's own code; 0 = unknown parent).
//
// Reads:    sire(1..n), dam(1..n); fcoef(1..nknown) when nknown > 0.
// Changes:  sire and dam: the larger code of the two parents is put in sire,
//           the smaller in dam.
// Leaves:   fcoef(0) = -1 (the unknown parent), fcoef(1..n) the inbreeding
//           coefficients, dvar(1..n) the within-family variance factors.
// Writes progress lines on the console for n of 100,000 or more.
// Arrays are indexed by code; spans cover 0 .. n at least.
void inbcoe(Reporter to, std::int32_t n, std::int32_t nknown, std::span<std::int64_t> sire, std::span<std::int64_t> dam,
            std::span<float> dvar, std::span<float> fcoef);

// The same on at most `threads` threads, the calling one included (1: the
// calling thread alone).  The results and the console lines do not depend
// on the number of threads; the overload above chooses it from the size of
// the pedigree and the machine.
void inbcoe(Reporter to, std::int32_t n, std::int32_t nknown, std::span<std::int64_t> sire, std::span<std::int64_t> dam,
            std::span<float> dvar, std::span<float> fcoef, int threads);

// What a run did, for the benchmarks.
struct InbcoeCounts {
  std::int64_t traversed = 0;     // animals whose coefficient took a sweep
  std::int64_t sweeps = 0;        // groups swept
  std::int64_t rows_visited = 0;  // rows of the block tables visited, over all sweeps
  std::int64_t tables = 0;        // block tables built
  std::int64_t table_rows = 0;    // their rows
  std::int64_t alone = 0;         // animals whose ancestry did not fit a table
  bool float_adds = false;        // weights added in single precision
  SweepKernel kernel = SweepKernel::automatic;  // the one the calling thread went on with
};

// How the animals are computed; the results never depend on it.  The
// animals are taken in blocks of consecutive codes whose joint ancestry is
// copied into a table of at most `rows` rows (an animal whose ancestry alone
// is larger is traversed by itself); groups of `lanes` animals of a block
// share one sweep of the table, on the given kernel.  A thread keeps its
// table for its next block while the table has at most `keep` rows.
struct InbcoeTuning {
  SweepKernel kernel = SweepKernel::automatic;  // one the processor can run; automatic: timed
  int lanes = 0;                                // 8, 16 or 32; 0: 32 when timed, else the kernel's own
  std::int32_t block = 0;                       // codes a block at most; 0: the usual
  std::int32_t rows = 0;                        // 0: the usual
  std::int32_t keep = 0;                        // 0: the usual
  InbcoeCounts* counts = nullptr;               // added to when given
};

void inbcoe(Reporter to, std::int32_t n, std::int32_t nknown, std::span<std::int64_t> sire, std::span<std::int64_t> dam,
            std::span<float> dvar, std::span<float> fcoef, int threads, const InbcoeTuning& tuning);

}  // namespace inb
