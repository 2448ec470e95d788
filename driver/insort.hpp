#pragma once
#include <cstdint>
#include <span>

#include "coefficients/pair_figures.hpp"
#include "support/records/record_io.hpp"
#include "support/records/text_field.hpp"

namespace inb {

// The three modes of the program's pedigree routine, as the run calls them:
// modes 1 and 2 prepare the pedigree (pedigree/prepare.hpp: checks, parents
// that are not animals, loops, coding), mode 3 is the relationship pass over
// the pair file (driver/relationship_pass.hpp).
//
// infiles(1) pedigree file, infiles(2) pair file; outfiles(1) inbreeding
// result file, outfiles(2) sorted result file, outfiles(3) relationship
// result file.  The lists are 1-based: element 0 is not used.
//
// Modes 1 and 2 return 0.  Mode 3 returns what relationship_pass returns: 1
// when the pass was abandoned (a pair-file number that is not an animal, a
// pair file that cannot be opened or read to the end of its numbers, a failed
// result or scratch file; the last two have noted their status), 0 when
// every pair was written; figures, when given, gets the figures of the pairs
// written.
std::int32_t insort(Io& io, std::int32_t mode, std::int32_t nped, std::int32_t& nadd, std::span<std::int64_t> animal,
                    std::span<std::int64_t> sire, std::span<std::int64_t> dam, std::int32_t parentopt,
                    std::int32_t maxanimals, std::span<float> dvar, std::span<float> fcoef,
                    std::span<const TextField> infiles, std::span<const TextField> outfiles,
                    PairFigures* figures = nullptr);

}  // namespace inb
