#pragma once
// The pedigree file: one record per line, animal number, sire number, dam
// number (64-bit integers, free form); 0 = unknown parent.
#include <cstdint>
#include <span>

#include "support/records/record_io.hpp"
#include "support/records/text_field.hpp"

namespace inb {

// The counting pass: counts the records of the file (its lines that hold
// more than blanks and tabs) without converting any value and writes the
// count line.  At the animal limit (limit lines read,
// whether or not more follow) it writes the limit report with the file's full
// count and ends the run (status 1).  Returns the count.
std::int32_t count_pedigree(Io& io, const TextField& pedigree_name, std::int32_t limit);

// The loading pass: reads the nped records into rows first_row .. first_row +
// nped - 1 of animal, sire and dam.  A row is set to 0 before its record is
// read, so a null value reads as 0.  The end of the file before nped records
// ends the run (status 16).  Blank lines hold no record.  Returns true when
// every record stood on a line of its own (then row first_row + k - 1 is the
// k-th line of the file that is not blank).
bool load_pedigree(Io& io, const TextField& pedigree_name, std::int32_t nped, std::int64_t first_row,
                   std::span<std::int64_t> animal, std::span<std::int64_t> sire, std::span<std::int64_t> dam);

}  // namespace inb
