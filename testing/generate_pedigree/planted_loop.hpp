#pragma once
// --loop-row: a data-entry error that makes a loop.
#include <cstdint>
#include <vector>

#include "testing/generate_pedigree/records.hpp"

namespace pedigree_gen {

// The record at file row `row` (or the first after it with offspring) gets
// its youngest listed descendant as its sire (`birth`: the records in birth
// order, `file`: in file order).  Prints the rows concerned on standard
// error; ends the program when the record has no listed descendant.
void plant_loop(Records& rec, const std::vector<int32_t>& birth, const std::vector<int32_t>& file, int64_t row);

}  // namespace pedigree_gen
