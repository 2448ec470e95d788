#pragma once
// The inbreeding and relationship computations written out step by step, the
// linked chain of pending ancestors scanned for every insertion, work arrays
// cleared in full.  Slow, and kept that way: the production routines must
// reproduce its results bit for bit.
#include <cstdint>
#include <span>

#include "support/records/record_io.hpp"

namespace inb::reference {

void inbcoe(Io& io, std::int32_t n, std::int32_t nknown, std::span<std::int64_t> sire, std::span<std::int64_t> dam,
            std::span<float> dvar, std::span<float> fcoef);

void rlscoe(Io& io, std::int32_t n, std::span<std::int64_t> sire, std::span<std::int64_t> dam,
            std::span<float> dvar, std::span<float> fcoef);

}  // namespace inb::reference
