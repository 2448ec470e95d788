#pragma once
// The orders of the records in the file.
#include <cstdint>
#include <string_view>
#include <vector>

#include "testing/generate_pedigree/records.hpp"

namespace pedigree_gen {

// Birth order: records by birth date (stable, so creation order within a day).
std::vector<int32_t> birth_order(const Records& rec);

// The records in the order of the file for --order `order` (birth, moved,
// reverse or random), `moved_fraction` of them moved under moved.
std::vector<int32_t> file_order(const std::vector<int32_t>& birth, std::string_view order, double moved_fraction,
                                uint64_t seed);

}  // namespace pedigree_gen
