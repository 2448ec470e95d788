#pragma once
// Notes on parent numbers that are most likely codes for "unknown parent":
// negative numbers, and a sire number equal to the dam number.  The run goes
// on as the file says; the notes (standard error) tell the breeder what the
// program makes of such numbers and that 0 is the code for unknown.
#include <cstdint>
#include <span>

#include "support/records/record_io.hpp"
#include "support/records/text_field.hpp"

namespace inb {

// Looks through rows 1 .. nped of sire and dam as loaded from the file; for
// each kind found, one note naming the first record (its line as written when
// rows_are_lines: each record stood on a line of its own) and how many records have it.
void note_unknown_parent_codes(Io& io, const TextField& pedigree_name, std::int32_t nped,
                               std::span<const std::int64_t> sire, std::span<const std::int64_t> dam,
                               bool rows_are_lines);

}  // namespace inb
