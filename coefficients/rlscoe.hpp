#pragma once
#include <cstdint>
#include <span>

#include "support/record_io.hpp"

namespace inb {

// Half the additive relationship of two coded animals, as the inbreeding
// coefficient of a virtual offspring of theirs at code n + 1.
//
// Reads:    sire(n+1), dam(n+1): the codes of the pair (1 .. n); sire, dam,
//           dvar and fcoef of 1 .. n (after inbcoe).
// Changes:  sire(n+1), dam(n+1): the larger code put in sire; fcoef(0) = -1.
// Leaves:   dvar(n+1), fcoef(n+1): the virtual offspring's variance factor and
//           inbreeding coefficient.
void rlscoe(Io& io, std::int32_t n, std::span<std::int64_t> sire, std::span<std::int64_t> dam,
            std::span<float> dvar, std::span<float> fcoef);

}  // namespace inb
