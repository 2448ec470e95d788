#pragma once
// The counting and loading passes' fast path: a pedigree file whose every
// line is a plain record of three integers is read by several threads at
// once, each taking a stretch of whole lines, straight into the rows of the
// work arrays.  Anything else in the file (fewer values on a line, an empty
// line, null values, slashes, repeat counts, quotes, stray characters,
// numbers out of range) sends the caller back to the free-form reader, which
// alone knows how such lines read.  Io routes its count_lines,
// count_records and read_plain_records here.
#include <cstdint>
#include <span>

#include "support/records/counted_lines.hpp"

namespace inb {

// The file open on fd divided into stretches of whole lines, one per thread,
// with the number of lines and of records (lines that hold more than blanks
// and tabs) in each.  A line ends at a LF, a CR LF or a lone CR; a last line
// without a line end counts.  A byte-order mark at the start of the file
// belongs to no line: stretch 0 starts after it.  False when the file cannot
// be read (or storage for it cannot be had): the caller counts it line by line.
bool divide_and_count(int fd, Stretches& st);

// Reads records 1 .. count of the file open on fd, divided as st says, into
// rows first_row .. first_row + count - 1 of a, b, c, each stretch on its
// own thread; false when some line up to the last of them is neither a plain
// record nor blank, or the file holds fewer records (Io::read_plain_records).
bool read_plain_records(int fd, const Stretches& st, std::int64_t count, std::int64_t first_row,
                        std::span<std::int64_t> a, std::span<std::int64_t> b, std::span<std::int64_t> c);

}  // namespace inb
