#pragma once
// The order in which the animals of a pair list go through the sweeps.
//
// A sweep visits every row that any of its animals reaches, so a sweep of
// animals that share ancestors visits fewer rows.  The animals of a list are
// put in an order in which each run of a few consecutive animals shares as
// much of its recent ancestry as a short search finds.  The order is used
// for the computation alone: every lane of a sweep computes its own pair,
// so which pairs share a sweep changes no result, and each coefficient goes
// back to its place in pair order.
#include <cstdint>
#include <span>

#include "coefficients/pair_ancestry.hpp"

namespace inb {

// order[k] = the index (0 .. codes.size()-1) of the animal that goes kth,
// so that the animals of each run of `size` from the start share ancestors;
// codes are those of the ancestry `sub`, repeats allowed.  seen (rows
// 0 .. sub.m) is scratch storage, all -1, and left so.  When storage for the
// search cannot be had, order is 0, 1, 2, ...  The search takes time in
// proportion to the animals (about 10 us each) and storage of up to 600
// bytes each.
void group_by_ancestry(const Ancestry& sub, std::span<const std::int64_t> codes, int size,
                       std::span<std::int64_t> order, std::span<std::int32_t> seen);

}  // namespace inb
