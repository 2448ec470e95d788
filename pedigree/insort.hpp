#pragma once
#include <cstdint>
#include <span>

#include "support/record_io.hpp"
#include "support/text_field.hpp"

namespace inb {

// The pedigree preparation (modes 1 and 2) and the relationship pass (mode 3).
//
// infiles(1) pedigree file, infiles(2) pair file; outfiles(1) inbreeding
// result file, outfiles(2) sorted result file, outfiles(3) relationship
// result file.  The lists are 1-based: element 0 is not used.
//
// Modes 1 and 2, on entry: animal, sire, dam (1 .. nped) hold the records of
// the pedigree file in file order; nadd is 0 on the first call and the count
// returned by it on the second.  They check the pedigree (an animal that is
// its own parent, animal numbers of 0 or below, duplicates), resolve parent
// numbers that are not animal numbers (parentopt 1: unknown; 2: common ones
// added as animals), look for loops (an animal that is its own ancestor:
// reported at its file row, with the loop listed on standard error), code
// the animals so that parents come before offspring and check the coded
// pedigree once more; a problem is reported on the console and ends the run.
// On return nadd holds the number of added parents.  Under parentopt 2 with
// nadd > 0, mode 1 returns early (animal sorted, sire and dam as read) and the
// caller must enlarge its arrays to nped + nadd + 1, load the file again and
// call mode 2.  Otherwise, for codes c = 1 .. nped + nadd: sire(c), dam(c) are
// parent codes (0 = unknown, smaller than c), animal(c) is the added parent's
// number for c <= nadd and the input position (file row + nadd) after that.
//
// Mode 3: the relationship pass over the pair file; returns 1 when it was
// abandoned because a pair-file number is not an animal, 0 otherwise.
std::int32_t insort(Io& io, std::int32_t mode, std::int32_t nped, std::int32_t& nadd, std::span<std::int64_t> animal,
                    std::span<std::int64_t> sire, std::span<std::int64_t> dam, std::int32_t parentopt,
                    std::int32_t maxanimals, std::span<float> dvar, std::span<float> fcoef,
                    std::span<const TextField> infiles, std::span<const TextField> outfiles);

}  // namespace inb
