#pragma once
// The animal numbers of the pedigree file in ascending order, for the passes
// that look up the animals of a pair file or a mating list.
#include <cstdint>
#include <span>

#include "support/records/record_io.hpp"
#include "support/records/text_field.hpp"

namespace inb {

// The animal numbers of the pedigree file (scratch), read again from it, in
// ascending order with the file row of each (row_list), both 1 .. nped.  A
// null value or a slash leaves the 0 set before the read.  A failure here
// (the file changed, or ended early) ends the run, not only the pass.
void read_animal_numbers(Io& io, std::int32_t nped, const TextField& pedigree_name, std::span<std::int64_t> row_list,
                         std::span<std::int64_t> scratch);

}  // namespace inb
