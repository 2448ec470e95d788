#pragma once
#include <cstdint>
#include <span>

#include "coefficients/pair_figures.hpp"
#include "support/records/record_io.hpp"
#include "support/records/text_field.hpp"

namespace inb {

struct MatingFigures {
  PairFigures offspring, relationship;
};

// The mating pass: for every mating of the mating list (one sire number and
// one dam number a line, as in the pedigree file; blank lines and lines whose
// first character other than a blank is # are passed over), the inbreeding
// coefficient of their offspring and their relationship coefficient, computed
// as the relationship pass computes a pair's (a virtual offspring of the two,
// the same single-precision operations: the relationship coefficient is what
// the relationship pass gives for that pair).  One 80-column line a mating, in
// the list's order: sire and dam as read (I20 I20), the offspring's
// coefficient and the relationship (F20.6 F20.6).
//
// On entry, as for the relationship pass: the pedigree coded, inbcoe run,
// animal(nadd+1 .. N) the input positions in code order; none of the shared
// arrays is changed.  row_list and scratch are work arrays (0 .. N at least).
//
// Returns 0 when every mating was written, 1 when the pass was abandoned: a
// line that is no pair of numbers, or a number that is no animal of the
// pedigree file (every such line is listed on standard error, the first 20
// of them and how many), which notes the status 1; a mating list that cannot
// be opened or read, or a result file that fails, which notes 12 (16 for a
// read at its end).  An abandoned pass writes no result file (an existing one
// stays as it was).  figures, when given, gets the pass's figures.
std::int32_t mating_pass(Io& io, std::int32_t nped, std::int32_t nadd, std::span<const std::int64_t> animal,
                         std::span<const std::int64_t> sire, std::span<const std::int64_t> dam,
                         std::span<const float> dvar, std::span<const float> fcoef, const TextField& pedigree_name,
                         const TextField& matings_name, const TextField& results_name, std::span<std::int64_t> row_list,
                         std::span<std::int64_t> scratch, MatingFigures* figures = nullptr);

}  // namespace inb
