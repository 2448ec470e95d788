#pragma once
#include <cstdint>
#include <span>

#include "support/record_io.hpp"

namespace inb {

// Inbreeding coefficients of animals 1 .. n of a coded pedigree (every known
// parent code smaller than the animal's own code; 0 = unknown parent).
//
// Reads:    sire(1..n), dam(1..n); fcoef(1..nknown) when nknown > 0.
// Changes:  sire and dam: the larger code of the two parents is put in sire,
//           the smaller in dam.
// Leaves:   fcoef(0) = -1 (the unknown parent), fcoef(1..n) the inbreeding
//           coefficients, dvar(1..n) the within-family variance factors.
// Writes progress lines on the console for n of 100,000 or more.
// Arrays are indexed by code; spans cover 0 .. n at least.
void inbcoe(Io& io, std::int32_t n, std::int32_t nknown, std::span<std::int64_t> sire, std::span<std::int64_t> dam,
            std::span<float> dvar, std::span<float> fcoef);

// The same on at most `threads` threads, the calling one included (1: the
// calling thread alone).  The results and the console lines do not depend
// on the number of threads; the overload above chooses it from the size of
// the pedigree and the machine.
void inbcoe(Io& io, std::int32_t n, std::int32_t nknown, std::span<std::int64_t> sire, std::span<std::int64_t> dam,
            std::span<float> dvar, std::span<float> fcoef, int threads);

}  // namespace inb
