#pragma once
// What the grouped sweeps share: the sweeps of inbcoe over a block's table
// (listed_sweep.hpp) and those of pairs (listed_pairs.hpp), each animal's
// (or each pair's virtual offspring's) weights and sum in a lane of its own.
// Here: the records of a block's table, the kernels and which of them the
// processor has, and when the weights may be added in single precision.
//
// The ancestry of a block of consecutive animals is copied into a compact
// local table: row 0 stands for the unknown parent, rows 1 .. count hold the
// ancestors (and the animals themselves) in ascending code order, so that a
// descending row index is a descending code.  A group of up to `lanes`
// animals of the block then shares one sweep over the rows it reaches: at
// every row, in descending order, each lane adds the row's halves to its
// parents' weights and weight^2 x dvar to its own sum, exactly as that
// animal's own traversal does at that code.  A lane whose weight is 0 at a
// row adds +0 to weights and sum, which changes no bit (weights are never
// -0, and a sum that starts at -1 is never -0 in round-to-nearest), so every
// lane's result is bit for bit that of the animal's own traversal.
//
// Weights are stored in single precision.  A weight plus a half is rounded
// from the double-precision sum, as the traversal does; when every nonzero
// weight is at least 2^-123 (pedigrees of at most 124 generations) the halves
// are normal floats and the single-precision sum rounds the same (double
// carries more than twice the bits of float, plus two), so the kernels may
// add in single precision then.
#include <cstddef>
#include <cstdint>

namespace inb {

// What the sweep reads of one row: local rows of the parents (0 unknown),
// the row's variance factor.
struct LocalRecord {
  std::int32_t sire;  // the larger parent code's row
  std::int32_t dam;
  float dvar;
  std::int32_t code;  // the animal's code, for filling the table
};

// The instruction sets a sweep can be compiled for; `plain` is portable.
enum class SweepKernel { automatic, plain, avx2, avx512 };

// Whether this processor (and system) can run the kernel.
bool kernel_available(SweepKernel kernel);
// The kernel `automatic` stands for here, and its lanes: AVX-512 where the
// processor has it, else the plain one (AVX2 was slower than the plain
// kernel on a processor that has both).  inbcoe times the kernels instead.
SweepKernel best_kernel();
// For tests: a kernel other than the plain one counts as available only
// when its bit (1 << the enumerator's value) is in `allowed` and the
// processor has it; ~0u, the start, leaves it to the processor.
void allow_kernels_for_tests(unsigned allowed);
int natural_lanes(SweepKernel kernel);
const char* kernel_name(SweepKernel kernel);

// Whether weights may be added in single precision in a pedigree whose
// longest line of descent has this many animals (a base animal being the
// first): every nonzero weight is then at least 2^-123.
constexpr bool float_adds_allowed(int generations) { return generations <= 124; }

}  // namespace inb
