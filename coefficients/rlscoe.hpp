#pragma once
#include <cstdint>
#include <span>

#include "coefficients/ancestor_chain.hpp"
#include "support/records/reporter.hpp"

namespace inb {

// Half the additive relationship of two coded animals, as the inbreeding
// coefficient of a virtual offspring of theirs at code n + 1.
//
// Reads:    sire(n+1), dam(n+1): the codes of the pair (1 .. n); sire, dam,
//           dvar and fcoef of 1 .. n (after inbcoe).
// Changes:  sire(n+1), dam(n+1): the larger code put in sire; fcoef(0) = -1.
// Leaves:   dvar(n+1), fcoef(n+1): the virtual offspring's variance factor and
//           inbreeding coefficient.
void rlscoe(Reporter to, std::int32_t n, std::span<std::int64_t> sire, std::span<std::int64_t> dam,
            std::span<float> dvar, std::span<float> fcoef);

// The work arrays of rlscoe for a pedigree of n animals, kept from one pair
// to the next: every traversal leaves them as it found them, so a pass over
// many pairs costs only the pairs' ancestries, not n per pair.  The first
// call takes a copy of the parent codes and variance factors of animals
// 1 .. n; they must not change while the workspace is in use.
class RelationshipWorkspace {
 public:
  // The end of the run (status 12) when the storage cannot be had.
  RelationshipWorkspace(Reporter to, std::int32_t n);
  // The same, or false when the storage cannot be had (for extra threads).
  bool try_obtain(std::int32_t n);
  RelationshipWorkspace() = default;

  // Takes the copy of animals 1 .. n that the traversals work on.
  void copy_pedigree(std::span<const std::int64_t> sire, std::span<const std::int64_t> dam,
                     std::span<const float> dvar);

 private:
  friend void rlscoe(Reporter, std::int32_t, std::span<std::int64_t>, std::span<std::int64_t>, std::span<float>,
                     std::span<float>, RelationshipWorkspace&);
  friend float pair_inbreeding(RelationshipWorkspace&, std::span<const float>, std::int64_t, std::int64_t);
  std::int32_t n_ = 0;
  bool copied_ = false;
  WorkArray<AncestorNode> node_;  // 0 .. n+1
  PendingCodes pending_;
};

// The same with work arrays that live as long as the workspace; work must
// have been made for the same n.
void rlscoe(Reporter to, std::int32_t n, std::span<std::int64_t> sire, std::span<std::int64_t> dam,
            std::span<float> dvar, std::span<float> fcoef, RelationshipWorkspace& work);

// What rlscoe leaves in fcoef(n+1) for the pair of codes a and b (1 .. n),
// computed in the workspace alone (its copy of the pedigree taken): no shared
// array is written, so threads may each use one workspace at the same time.
// fcoef(1 .. n) are the animals' coefficients.
float pair_inbreeding(RelationshipWorkspace& work, std::span<const float> fcoef, std::int64_t a, std::int64_t b);

}  // namespace inb
