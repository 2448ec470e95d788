#pragma once
// The partition-exchange sorts of the program: a range lo .. hi (inclusive) of
// 64-bit keys sorted ascending, companion arrays moving with the keys so that
// rows stay together.  Arrays are indexed directly by position (element i of
// the span is row i; the span covers at least 0 .. hi, and the key at lo is
// read even for an empty range hi = lo - 1).
//
// Rows with equal keys end in exactly the order that the method leaves them
// (it is not stable): the probing for a key different from key(lo), the
// dividing value (the larger of the two) and the exchanges of the partition
// decide it, and later results depend on that order.
#include <cstdint>
#include <span>

namespace inb {

// sortmode 2: key and comp move; any other value: only key moves.
void iqsort(std::int32_t lo, std::int32_t hi, std::int32_t sortmode, std::span<std::int64_t> key,
            std::span<std::int64_t> comp);

// Rows packed into one value each: the key in the high 32 bits (the values
// are 0 or more), a companion in the low 32 bits.  Sorts packed(lo .. hi)
// ascending by key with exactly the exchanges that iqsort with sortmode 2
// makes on those keys with those companions, so rows of equal keys end in
// the same order; half the memory moves.
void iqsort_high(std::int64_t lo, std::int64_t hi, std::span<std::int64_t> packed);

// key and all four companions move, whatever sortmode.  The program itself
// no longer sorts five arrays at once: the step-by-step reference of the
// coding (testing/insort_reference.cpp) does, with sortmode 5.
void iqsort5(std::int32_t lo, std::int32_t hi, std::int32_t sortmode, std::span<std::int64_t> key,
             std::span<std::int64_t> comp1, std::span<std::int64_t> comp2, std::span<std::int64_t> comp3,
             std::span<std::int64_t> comp4);

// sortmode 1: key and rcomp move; any other value: key, comp1, comp2 and
// rcomp move.  No pass of the program calls it: it is kept, with its tests,
// as the sort of a key with float companions.
void rqsort(std::int32_t lo, std::int32_t hi, std::int32_t sortmode, std::span<std::int64_t> key,
            std::span<std::int64_t> comp1, std::span<std::int64_t> comp2, std::span<float> rcomp);

}  // namespace inb
