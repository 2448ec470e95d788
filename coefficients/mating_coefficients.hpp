#pragma once
// The pairing phase of the mating pass: each mating's offspring inbreeding
// and relationship coefficients.
#include <cstdint>
#include <span>

#include "coefficients/pair_ancestry.hpp"
#include "support/records/reporter.hpp"

namespace inb {

// For every mating k of codes (the sires' codes of the ancestry sub, then the
// dams' in the same order, 2 x the matings in all): f[k], the inbreeding
// coefficient of their offspring, and r[k], their relationship coefficient,
// computed as the relationship pass computes a pair's (the same operations
// in single precision), on the threads.
void mating_coefficients(Reporter to, const Ancestry& sub, std::span<const std::int64_t> codes, std::span<float> f,
                         std::span<float> r);

}  // namespace inb
