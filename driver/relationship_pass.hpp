#pragma once
#include <cstdint>
#include <span>

#include "coefficients/pair_figures.hpp"
#include "support/records/record_io.hpp"
#include "support/records/text_field.hpp"

namespace inb {

// The relationship pass over the pair file (insort in mode 3): the pair
// file read and its numbers checked against the pedigree file's, the
// positions of its animals in the scratch file, the pairing phase
// (coefficients/relationship_pairs.hpp) and the relationship result file.
//
// On entry the pedigree is coded and inbcoe has run: animal(1..nadd) are the
// added parents' numbers, animal(nadd+1..N) the input positions (file row +
// nadd) of the file's animals in code order, N = nped + nadd; sire, dam,
// dvar, fcoef as inbcoe left them.  infiles(1) pedigree file, infiles(2) pair
// file, outfiles(1) inbreeding result file (the position scratch file is
// written beside it under a temporary name and removed before the pass
// returns), outfiles(3) relationship result file; the lists
// are 1-based (element 0 unused).  row_list and scratch are insort's work
// arrays (elements 0 .. N at least).
//
// Writes one line per pair to the relationship result file.  Returns 0 when
// every pair was written, 1 when the pass was abandoned (a pair-file number
// that is not an animal of the pedigree file; a pair file that cannot be
// opened or read to the end of its numbers, which notes its status, 12 or
// 16; a failed result or scratch file, which notes 12); animal is in code
// order again on return.  An abandoned pass writes no relationship result
// file (an existing one stays as it was).
//
// The pairs are computed in blocks of about `pairs_per_block` (tests make
// it small), each written while the next is computed.  figures, when given,
// gets the count, mean and largest of the coefficients written.
std::int32_t relationship_pass(Io& io, std::int32_t nped, std::int32_t nadd, std::span<std::int64_t> animal,
                               std::span<std::int64_t> sire, std::span<std::int64_t> dam, std::span<float> dvar,
                               std::span<float> fcoef, std::span<const TextField> infiles,
                               std::span<const TextField> outfiles, std::span<std::int64_t> row_list,
                               std::span<std::int64_t> scratch, std::int64_t pairs_per_block = std::int64_t{1} << 20,
                               PairFigures* figures = nullptr);

}  // namespace inb
