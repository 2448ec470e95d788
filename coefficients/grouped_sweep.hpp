#pragma once
// One descending sweep over the joint ancestry of a group of animals, each
// animal's weights and sum in a lane of its own.
//
// The ancestry of a block of consecutive animals is copied into a compact
// local table: row 0 stands for the unknown parent, rows 1 .. count hold the
// ancestors (and the animals themselves) in ascending code order, so that a
// descending row index is a descending code.  A group of up to `lanes`
// animals of the block then shares one sweep of that table: at every row the
// pending set gives, each lane adds the row's halves to its parents' weights
// and weight^2 x dvar to its own sum, exactly as that animal's own traversal
// does at that code.  A lane whose weight is 0 at a row adds +0 to weights
// and sum, which changes no bit (weights are never -0, and a sum that starts
// at -1 is never -0 in round-to-nearest), so every lane's result is bit for
// bit that of the animal's own traversal.
//
// Weights are stored in single precision.  A weight plus a half is rounded
// from the double-precision sum, as the traversal does; when every nonzero
// weight is at least 2^-123 (pedigrees of at most 124 generations) the halves
// are normal floats and the single-precision sum rounds the same (double
// carries more than twice the bits of float, plus two), so the kernels may
// add in single precision then.
#include <cstdint>

#include "coefficients/ancestor_chain.hpp"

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
// The kernel `automatic` stands for here, and its lanes.
SweepKernel best_kernel();
int natural_lanes(SweepKernel kernel);
const char* kernel_name(SweepKernel kernel);

// One sweep: lanes k < members start at row start[k] with weight 1 (rows
// distinct, no one an ancestor of another in the table); sum[k] gets the
// running sum of lane k.  Rows 1 .. count of `weight` (lanes floats a row)
// must be 0 and `pending` (over rows 0 .. count+1) empty; both are so again
// on return, row 0 excepted (the unknown parent's, never read).  Returns the
// rows visited.
using SweepFunction = std::int64_t (*)(const LocalRecord* record, float* weight, PendingCodes& pending,
                                       const std::int32_t* start, int members, double* sum);

// The sweep of a kernel for 8 or 16 lanes, adding weights in single
// precision (`float_adds`) or rounding them from double.
SweepFunction sweep_function(SweepKernel kernel, int lanes, bool float_adds);

}  // namespace inb
