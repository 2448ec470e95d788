#pragma once
// The pairing phase of the passes over pairs of animals (the relationship
// pass, the mating pass): the traversal workspaces and sweep tables of the
// threads that share the pairs, over the pairs' ancestry.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "coefficients/listed_pairs.hpp"
#include "coefficients/pair_ancestry.hpp"
#include "coefficients/rlscoe.hpp"
#include "support/records/reporter.hpp"

namespace inb {

// sqrt(1 + F) of the animal of code c of the ancestry.
inline float root_of_one_plus_f(const Ancestry& sub, std::int64_t c) {
  return static_cast<float>(std::sqrt(1.0 + static_cast<double>(sub.fcoef[static_cast<std::size_t>(c)])));
}

// The relationship coefficient of a pair from the inbreeding coefficient f
// of their virtual offspring and the two animals' sqrt(1 + F).
inline float relationship_of(float f, float root_a, float root_b) {
  const double fd = static_cast<double>(f);
  return static_cast<float>((fd + fd) / (static_cast<double>(root_a) * static_cast<double>(root_b)));
}

class PairWorkers {
 public:
  // Workspaces over the ancestry `sub` for the threads that share
  // `pair_count` pairs: one for fewer than 64 pairs, else up to pair_threads;
  // the first is needed (the end of the run when its storage cannot be
  // had), the others only where storage allows.  Where storage allows, a
  // thread also gets sweeps, which compute several pairs at once (of the
  // kernel given, for tests, and its lanes or those asked for).
  PairWorkers(Reporter to, const Ancestry& sub, std::int64_t pair_count, SweepKernel kernel = SweepKernel::automatic,
              int lanes = 0);

  // The threads that may share the pairs (1 at least).
  std::size_t threads() const { return works_.size(); }
  RelationshipWorkspace& workspace(std::size_t t) { return *works_[t]; }
  // Thread t's sweeps, nullptr when it has none.
  ListedPairSweeps* sweeps(std::size_t t) { return t < sweeps_.size() ? sweeps_[t].get() : nullptr; }
  // The pairs a sweep takes (16 when no thread has sweeps: the pairs are
  // then taken one by one in groups of that many).
  std::int64_t lanes() const { return sweeps_.empty() ? 16 : sweeps_[0]->lanes(); }

 private:
  std::vector<std::unique_ptr<RelationshipWorkspace>> works_;
  std::vector<std::unique_ptr<ListedPairSweeps>> sweeps_;
};

}  // namespace inb
