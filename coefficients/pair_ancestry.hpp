#pragma once
// Pieces of the relationship pass that other passes over pairs of animals
// share (relationship_pass.cpp): the pedigree's animal numbers with their
// file rows, the ancestry of the pairs' animals, and the threads the pairs
// get.
#include <cstdint>
#include <span>
#include <vector>

#include "support/record_io.hpp"
#include "support/storage.hpp"
#include "support/text_field.hpp"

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
Ancestry ancestry_of(Io& io, std::span<const std::int64_t> sire, std::span<const std::int64_t> dam,
                     std::span<const float> dvar, std::span<const float> fcoef, std::vector<std::int64_t>& codes,
                     std::span<std::int64_t> map);

// The animal numbers of the pedigree file (scratch), read again from it, in
// ascending order with the file row of each (row_list).  A null value or a
// slash leaves the 0 set before the read.  A failure here (the file changed,
// or ended early) ends the run, not only the pass.
void read_animal_numbers(Io& io, std::int32_t nped, const TextField& pedigree_name, std::span<std::int64_t> row_list,
                         std::span<std::int64_t> scratch);

// Threads for the pairs of an ancestry of m animals: the usable ones, as long
// as their workspaces stay within 2 GB.
int pair_threads(std::int32_t m);

}  // namespace inb
