#pragma once
// --stats: the figures of a generated pedigree, on standard error.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "testing/generate_pedigree/model.hpp"

namespace pedigree_gen {

// Parents, unlisted numbers, generations, the most used sires, and the mean
// number of ancestors (distinct listed animals in an animal's pedigree) of
// `sample` random animals (of every animal, exactly, when sample >= the
// number of records).  `birth`: the records in birth order.
void print_stats(const Generated& g, const std::vector<int32_t>& birth, std::size_t sample, uint64_t seed);

}  // namespace pedigree_gen
