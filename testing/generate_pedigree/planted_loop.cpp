/*
 * Turns a record into its own ancestor by giving it a descendant as sire. It first settles on a
 * row with offspring, then marks descendants in birth order, and overwrites the sire only after
 * that pass. Rows count from 1, while record indices count from 0.
 */
#include "testing/generate_pedigree/planted_loop.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace pedigree_gen {

// Descendants follow their ancestors in birth order, so one pass from the
// record on marks them all.
void plant_loop(Records& rec, const std::vector<int32_t>& birth, const std::vector<int32_t>& file, int64_t row) {
  // The array serves twice: first as a has-offspring flag for choosing the row, then, once
  // cleared, as the descendant mark.
  std::vector<uint8_t> descends(rec.size(), 0);
  for (std::size_t i = 0; i < rec.size(); ++i)
    for (int32_t p : {rec.sire[i], rec.dam[i]})
      if (p >= 0) descends[p] = 1;  // for now: has offspring
  while (row < static_cast<int64_t>(file.size()) && !descends[file[static_cast<std::size_t>(row - 1)]]) ++row;
  const int32_t r = file[static_cast<std::size_t>(row - 1)];
  std::fill(descends.begin(), descends.end(), 0);
  descends[r] = 1;
  int64_t count = 0;
  int32_t youngest = -1;
  bool after = false;
  for (int32_t i : birth) {
    if (i == r) {
      after = true;
      continue;
    }
    if (!after) continue;
    const bool by_sire = rec.sire[i] >= 0 && descends[rec.sire[i]];
    const bool by_dam = rec.dam[i] >= 0 && descends[rec.dam[i]];
    if (by_sire || by_dam) {
      descends[i] = 1;
      ++count;
      // Each later descendant replaces the one before, so the last in birth order remains.
      youngest = i;
    }
  }
  if (youngest < 0) {
    std::fprintf(stderr, "generate_pedigree: the animal of row %lld has no listed descendant\n",
                 static_cast<long long>(row));
    std::exit(1);
  }
  int64_t youngest_row = 0;
  for (std::size_t k = 0; k < file.size(); ++k)
    if (file[k] == youngest) youngest_row = static_cast<int64_t>(k) + 1;
  // Only the sire changes; the path from r down to this descendant closes the loop.
  rec.sire[r] = youngest;
  std::fprintf(stderr, "row %lld (%lld descendants) now by the animal of row %lld\n", static_cast<long long>(row),
               static_cast<long long>(count), static_cast<long long>(youngest_row));
}

}  // namespace pedigree_gen
