#pragma once
// A group's sweep over its own rows, listed before it starts.
//
// The rows each group of a block reaches in the block's table
// (grouped_sweep.hpp) are found for 64 groups at once: one pass down the
// table gives every row a bit for each group that reaches it (a row's
// offspring are above it, so its bits are complete when the pass comes to
// it, and go on to its parents), and a transposition of those bits gives
// each group a bit for each row.  A group's rows are then listed in
// descending order from its bits, numbered by their place in the list, each
// with the places of its parents, and the group's weights are kept in an
// array of the list's length, place by place: the sweep goes through it
// from the first place to the last, its parents always at later places, no
// step waiting to learn which row comes next, and the weights it touches
// are those of this group alone, close together in the processor's caches.
//
// Each lane performs its own animal's operations in descending code order,
// as in the sweep over the table: a lane whose weight is 0 at a place adds
// +0, which changes no bit.
#include <cstddef>
#include <cstdint>

#include "coefficients/grouped_sweep.hpp"
#include "support/records/reporter.hpp"

namespace inb {

// A place of the list: the places of the parents (that of the unknown
// parent being the place after the last), the variance factor.
struct ListedRow {
  std::int32_t sire;
  std::int32_t dam;
  float dvar;
};

// The lists of one thread's sweeps over tables of at most `rows` rows.
class SweepList {
 public:
  // 0 on success.
  int allocate(std::int32_t rows, int lanes);

  // reach() finds the table rows each of up to 64 groups reaches (group
  // g's start rows are rows[end[g-1] .. end[g]-1], end[-1] being 0; none
  // above row top); list_reached(g, ...) then lists group g's rows in
  // descending order, the start rows start[0 .. members-1] included, gives
  // each start row's place in start_place, and returns how many there are
  // (-1 when no storage for their weights can be had).  Row 0 of the table
  // stands for the unknown parent.
  void reach(const LocalRecord* record, std::int32_t top, const std::int32_t* rows, const std::int32_t* end,
             int groups);
  std::int32_t list_reached(const LocalRecord* record, int group, const std::int32_t* start, int members,
                            std::int32_t* start_place);

  const ListedRow* rows() const { return listed_.data(); }
  // Weights for the places listed and the unknown parent's (lanes floats a
  // place), all 0 between sweeps.
  float* weights() { return weight_.data() + misaligned_; }

 private:
  WorkArray<std::int32_t> place_;  // of a table row in the list
  WorkArray<ListedRow> listed_;
  // The weights start at a cache line: a place's weights of 8, 16 or 32
  // lanes then lie in one line or two, and a load or store of a register of
  // 16 lanes spans no two lines (a line of 64 bytes; a misaligned register
  // made the sweep of 32 lanes with AVX-512 15 % slower on 1M animals).
  static constexpr std::size_t aligned_extra = 16;
  int grow_weights(std::size_t floats);
  WorkArray<float> weight_;
  std::size_t misaligned_ = 0;  // floats before the first line
  WorkArray<std::uint64_t> reached_;   // a bit a group, for each table row
  WorkArray<std::uint64_t> by_group_;  // a bit a table row, for each group
  std::size_t words_ = 0;              // of a group's in by_group_
  int lanes_ = 0;
};

// One sweep over places 0 .. count-1 of a list (count the unknown parent's):
// lane k < members starts at place start[k] with weight 1; sum[k] gets its
// running sum.  The weights must be 0 on entry and are so again on return.
using ListedSweepFunction = void (*)(const ListedRow* row, std::int32_t count, float* weight, const std::int32_t* start,
                                     int members, double* sum);

// The sweep of a kernel for 8, 16 or 32 lanes, adding weights in single
// precision (`float_adds`) or rounding them from double.
ListedSweepFunction listed_sweep_function(SweepKernel kernel, int lanes, bool float_adds);

}  // namespace inb
