#pragma once
// Sweeps of several pairs at once over the rows they reach, listed before
// each sweep.
//
// The virtual offspring of the pairs of a sweep each take a lane.  Before
// the sweep, the rows of the pairs' animals and all their ancestors in the
// pairs' ancestry (pair_ancestry.hpp) are found and listed in ascending
// order, place 1 being the lowest row; every place records the places of
// its parents (0 for the unknown parent, whose place takes halves and is
// never visited) and its variance factor.  The sweep then goes through the
// list from the last place down to the first: the places come in descending
// code order, a row's parents at lower places, no step waiting to learn
// which row comes next, and the weights sit in an array of the list's
// length, close together in the processor's caches.
//
// Each lane does exactly what the traversal of its own virtual offspring
// does, in the same order: its sum starts at -1 plus the offspring's own
// term, its two animals get their halves of weight 1, and at every place it
// adds its halves to the parents' weights and weight^2 x dvar to its sum.  A
// lane whose weight is 0 at a place adds +0, which changes no bit (see
// grouped_sweep.hpp), so rows listed for other lanes, or for animals a later
// sweep shares, leave its result as its own traversal gives it.
#include <cstddef>
#include <cstdint>
#include <span>

#include "coefficients/grouped_sweep.hpp"
#include "support/system/work_array.hpp"

namespace inb {

// A place of a sweep's list: the places of the parents, the variance factor.
struct PairRow {
  std::int32_t sire;
  std::int32_t dam;
  float dvar;
};

// One sweep over places top .. 1 of a list: lane k starts with sum start[k]
// and the weights the caller put in (lanes floats a place, place 0 the
// unknown parent's); sum[k] gets its running sum.  The weights are all 0
// again on return.
using PairSweepFunction = void (*)(const PairRow* row, std::int32_t top, float* weight, const double* start,
                                   double* sum);
// The sweep of a kernel for 16, 32 or 64 lanes, adding weights in single
// precision (`float_adds`) or rounding them from double.
PairSweepFunction pair_sweep_function(SweepKernel kernel, int lanes, bool float_adds);
// The kernel `automatic` stands for in these sweeps: AVX-512, else AVX2,
// else the plain one.  (10^7 pairs of a pedigree of a million animals on
// one core: AVX-512 16 s, AVX2 24 s, plain 33 s.)
SweepKernel pair_kernel();

// For tests: the sweeps' weights take at most this many floats
// (ListedPairSweeps::most_weights, the start, or less), so that the pairs of
// longer lists are left to the callers.
void limit_pair_weights_for_tests(std::size_t floats);

class ListedPairSweeps {
 public:
  static constexpr int most_lanes = 64;
  // The weights of a sweep take at most this many floats (64 MB): a longer
  // list is not swept, its pairs are left to the caller.
  static constexpr std::size_t most_weights = std::size_t{16} << 20;

  // Storage for an ancestry of m animals (codes 1 .. m, parents of smaller
  // codes, the larger in the sire slot); false when it cannot be had.  The
  // lanes are those of the kernel (lanes_of) unless 16, 32 or 64 are asked
  // for.  With `records_of` (whose pedigree is copied, for the same m) the
  // sweeps read its copy and take none of their own: the threads then share
  // one in the processor's caches.
  bool try_obtain(std::int32_t m, SweepKernel kernel = SweepKernel::automatic, int lanes = 0,
                  const ListedPairSweeps* records_of = nullptr);
  // The bytes try_obtain takes for m animals with records of their own
  // (12 bytes an animal less without), the weights as large as the longest
  // list of m rows or most_weights needs (they grow with the lists).
  static long long bytes_for(std::int32_t m);
  int lanes() const { return lanes_; }
  // The lanes a kernel's sweeps take: 64 with AVX-512 or AVX2, 32 with the
  // plain kernel (whose 64 lanes took 4 % longer).
  static int lanes_of(SweepKernel kernel);

  // Takes the copy of animals 1 .. m that the sweeps work on (not for sweeps
  // that read another's).
  void copy_pedigree(std::span<const std::int64_t> sire, std::span<const std::int64_t> dam,
                     std::span<const float> dvar);

  // Sets of rows 0 .. m, a bit a row, as the sweeps take them: words() words
  // each.  mark() adds the rows of the animals of these codes and of all
  // their ancestors to a set (which holds the ancestors of each of its rows).
  std::size_t words() const { return words_; }
  void mark(std::uint64_t* set, const std::int64_t* codes, int count);

  // f[k] = what rlscoe leaves in fcoef(n+1) for the pair of codes a[k] and
  // b[k] (1 .. m), k < count <= lanes(); fcoef(1 .. m) are the animals'
  // coefficients.  The sweep also lists the rows of the sets given (none
  // for nullptr), so that pairs which share animals find only the rows of
  // their other animals.  False, f untouched, when the list's weights would
  // take more than most_weights (or the test limit) or their storage cannot
  // be had.
  bool pair_inbreeding(std::span<const float> fcoef, const std::int64_t* a, const std::int64_t* b, int count,
                       float* f, const std::uint64_t* set = nullptr, const std::uint64_t* other_set = nullptr);

  // The places the sweeps have visited so far, for the benchmark.
  std::int64_t places_visited() const { return visited_; }

 private:

  std::int32_t m_ = 0;
  int lanes_ = 0;
  SweepKernel kernel_ = SweepKernel::automatic;
  PairSweepFunction sweep_ = nullptr;
  std::size_t words_ = 0;              // of a set of rows 0 .. m
  WorkArray<PairRow> record_;          // parent codes and variance factor of rows 0 .. m
  const PairRow* records_ = nullptr;   // record_, or another's
  bool float_adds_ = false;
  WorkArray<std::uint64_t> marks_;     // the rows of the sweep
  WorkArray<std::int32_t> stack_;      // rows still to follow up
  WorkArray<std::int32_t> place_;      // of a row in the list
  WorkArray<PairRow> listed_;          // places 1 .. count
  WorkArray<float> weight_;            // lanes floats a place, all 0 between sweeps
  std::int64_t visited_ = 0;
};

}  // namespace inb
