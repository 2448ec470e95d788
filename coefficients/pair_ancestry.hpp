#pragma once
// What the passes over pairs of animals share: the ancestry of the pairs'
// animals, and the threads the pairs get.
#include <cstdint>
#include <span>
#include <vector>

#include "support/records/reporter.hpp"

namespace inb {

// The animals of the pairs and all their ancestors, renumbered 1 .. m in the
// order of their codes.  Parents keep smaller codes than their offspring and
// the larger parent code stays in the sire slot; every comparison and every
// value that the relationship of two of these animals depends on is the same
// as in the whole pedigree, so each pair's coefficient comes out bit for bit
// as it would there, while the traversals touch storage no larger than the
// pairs' ancestry.  Element m + 1 is the virtual offspring's slot.
struct Ancestry {
  std::int32_t m = 0;
  WorkArray<std::int64_t> sire, dam;
  WorkArray<float> dvar, fcoef;
  WorkArray<std::int64_t> code;  // the code in the whole pedigree; code(0) = 0
};

// Builds the ancestry of the animals whose codes are given and turns these
// codes into the ancestry's own.  map (0 .. the largest of the codes) is
// scratch storage.
Ancestry ancestry_of(Reporter to, std::span<const std::int64_t> sire, std::span<const std::int64_t> dam,
                     std::span<const float> dvar, std::span<const float> fcoef, std::vector<std::int64_t>& codes,
                     std::span<std::int64_t> map);

// Threads for the pairs of an ancestry of m animals: the usable ones, as long
// as their workspaces stay within 2 GB.
int pair_threads(std::int32_t m);

}  // namespace inb
