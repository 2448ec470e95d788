/*
 * Renumbers a pedigree so that parents get smaller codes than their offspring, and separately
 * looks for animals that are their own ancestor along a pure sire or dam line. Both work on
 * 1-based columns in which 0 is an unknown parent.
 */
#include "testing/insort_reference.hpp"

#include <algorithm>

#include "support/sorting/qsort.hpp"

namespace inb::reference {

std::int64_t code_animals(std::int64_t nt, std::int64_t nadd, Column& animal, Column& sire, Column& dam,
                          const Column& added) {
  Column scratch(nt + 2, 0), key(nt + 2, 0), row_list(nt + 2, 0), code_map(nt + 2, 0);
  for (std::int64_t p = 1; p <= nt; ++p) animal[p] = p;
  std::int64_t renumberings = 0;
  for (std::int64_t i = 1; i <= nt; ++i) {
    // Rows before i already have their parents below them, so only rows from i on are sorted, by
    // larger parent code.
    if (!(sire[i] >= i || dam[i] >= i)) continue;
    ++renumberings;
    const std::int64_t i0 = i;
    for (std::int64_t j = i0; j <= nt; ++j) {
      scratch[j] = j;
      key[j] = std::max(sire[j], dam[j]);
    }
    iqsort5(static_cast<std::int32_t>(i0), static_cast<std::int32_t>(nt), 5, key, animal, sire, dam, scratch);
    for (std::int64_t k = 1; k <= nt; ++k) row_list[k] = k;
    // Sorting by old code inverts the order: if old row 5 now stands at 3, row_list[5] becomes 3.
    iqsort(static_cast<std::int32_t>(i0), static_cast<std::int32_t>(nt), 2, scratch, row_list);
    code_map[0] = 0;
    for (std::int64_t k = 1; k <= nt; ++k) code_map[k] = row_list[k];
    for (std::int64_t j = i0; j <= nt; ++j) {
      sire[j] = code_map[sire[j]];
      dam[j] = code_map[dam[j]];
    }
  }
  for (std::int64_t i = 1; i <= nadd; ++i) animal[i] = added[i];
  return renumberings;
}

namespace {

// One line of code i; returns the code at which the loop closed, or 0.
std::int64_t check_line(std::int64_t i, const Column& parent, Column& trail) {
  std::int64_t k = i;
  std::int64_t steps = 0;
  bool screened_out = false;
  while (parent[k] != 0) {
    ++steps;
    k = parent[k];
    if (steps == 1000) {
      screened_out = true;
      break;
    }
  }
  if (!screened_out) return 0;
  std::size_t length = 0;
  k = i;
  for (;;) {
    trail[++length] = k;
    k = parent[k];
    // A line of 1000 steps or more may still end, and then has no loop.
    if (k == 0) return 0;
    for (std::size_t t = 1; t <= length; ++t)
      if (trail[t] == k) return k;
  }
}

}  // namespace

// Stops at the first loop, trying sire before dam for each code. A loop that mixes sires and dams
// goes unnoticed.
Loop loop_check(std::int64_t nt, const Column& sire, const Column& dam) {
  Column trail(nt + 2, 0);
  for (std::int64_t i = 1; i <= nt; ++i) {
    if (const std::int64_t k = check_line(i, sire, trail); k != 0) return {Line::sire, k};
    if (const std::int64_t k = check_line(i, dam, trail); k != 0) return {Line::dam, k};
  }
  return {};
}

}  // namespace inb::reference
