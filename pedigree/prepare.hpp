#pragma once
#include <cstdint>
#include <span>
#include <string_view>

#include "pedigree/progress.hpp"
#include "support/records/record_io.hpp"

namespace inb {

// The pedigree preparation: modes 1 and 2 of insort (driver/insort.hpp).
//
// On entry animal, sire, dam (1 .. nped) hold the records of the pedigree
// file in file order; nadd is 0 on the first call (mode 1) and the count
// returned by it on the second (mode 2).  Checks the pedigree (an animal that
// is its own parent, animal numbers of 0 or below, duplicates), resolves
// parent numbers that are not animal numbers (parentopt 1: unknown; 2:
// common ones added as animals), looks for loops (an animal that is its own
// ancestor: reported at its file row, with the loop listed on standard
// error), codes the animals so that parents come before offspring and checks
// the coded pedigree once more; a problem is reported on the console and ends
// the run.  On return nadd holds the number of added parents.  Under
// parentopt 2 with nadd > 0, mode 1 returns early (animal sorted, sire and dam
// as read) and the caller must enlarge its arrays to nped + nadd + 1, load the
// file again and call mode 2.  Otherwise, for codes c = 1 .. nped + nadd:
// sire(c), dam(c) are parent codes (0 = unknown, smaller than c), animal(c) is
// the added parent's number for c <= nadd and the input position (file row +
// nadd) after that.  A check that fails lists on standard error every record
// of pedigree_file (the file the records were read from) with that problem.
// A preparation that takes longer than a few seconds writes a progress note
// on standard error every few seconds; `clock` (the steady clock when empty)
// times them.
void prepare_pedigree(Io& io, std::int32_t mode, std::int32_t nped, std::int32_t& nadd, std::span<std::int64_t> animal,
                      std::span<std::int64_t> sire, std::span<std::int64_t> dam, std::int32_t parentopt,
                      std::int32_t maxanimals, std::string_view pedigree_file = {},
                      const prep::Progress::Clock& clock = {});

}  // namespace inb
