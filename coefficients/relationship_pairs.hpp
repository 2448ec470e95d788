#pragma once
// The pairing phase of the relationship pass: the relationship coefficient of
// every animal of a first list with every animal of a second list.
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "coefficients/pair_ancestry.hpp"
#include "coefficients/pairing.hpp"
#include "support/records/reporter.hpp"

namespace inb {

class RelationshipPairs {
 public:
  // The coefficients a block gets: rows first-list animals from the
  // (0-based) a0th on, each with every second-list animal, in pair order:
  // value[r * second + b] is that of first-list animal a0 + r with
  // second-list animal b.
  using Block = std::function<void(std::int64_t a0, std::int64_t rows, std::span<const float> value)>;

  // The pairs of the `first` animals whose codes open `codes` with the
  // `second` animals whose codes follow (both counts above 0; codes of the
  // whole coded pedigree, after inbcoe: sire, dam, dvar, fcoef as it left
  // them, unchanged until leave_last_pair).  map (0 .. the largest of the
  // codes) is scratch storage.  The pairs are computed in blocks of about
  // pairs_per_block.
  RelationshipPairs(Reporter to, std::span<const std::int64_t> sire, std::span<const std::int64_t> dam,
                    std::span<const float> dvar, std::span<const float> fcoef, std::vector<std::int64_t> codes,
                    std::int64_t first, std::int64_t second, std::span<std::int64_t> map, std::int64_t pairs_per_block);

  // Computes every block on the threads; each block goes to `block` on the
  // calling thread, in order, while the threads compute the next.
  void compute(const Block& block);

  // The virtual offspring of the last pair in slot n+1 of the whole
  // pedigree of n animals (and fcoef(0) = -1), as a pass pair by pair leaves
  // it.
  void leave_last_pair(std::int64_t n, std::span<std::int64_t> sire, std::span<std::int64_t> dam, std::span<float> dvar,
                       std::span<float> fcoef);

 private:
  struct Job;
  void arrange();
  float* slot(const Job& job, std::int64_t r, std::int64_t b) const;
  void prepare(Job& job, std::int64_t a0, float* out) const;
  void work_through(std::size_t t, Job& job);
  void sweep(std::size_t t, const Job& job, std::int64_t r0, std::int64_t r1, std::int64_t c0, std::int64_t c1);
  float coefficient_of(RelationshipWorkspace& w, std::int64_t a, std::int64_t b);

  std::vector<std::int64_t> code_;  // the ancestry's codes: the first list, then the second list
  // The lists in the order of the computation: order_[k] is the index in
  // code_ of the kth animal computed, work_code_[k] its code.  The first
  // list's animals stay within their blocks.
  std::vector<std::int64_t> order_, work_code_;
  std::int64_t first_, second_;
  Ancestry sub_;
  std::vector<float> second_root_;  // sqrt(1 + F) of each second-list animal, in the order of the computation
  PairWorkers workers_;
  std::int64_t rows_per_block_, across_, width_, columns_;
  std::vector<float> buffer_[2];
  // The rows of each column's second-list animals and their ancestors, when
  // they fit (words() words a column); each thread's of the first-list
  // animals of its sweep.
  WorkArray<std::uint64_t> column_rows_;
  std::vector<WorkArray<std::uint64_t>> first_rows_;
};

}  // namespace inb
