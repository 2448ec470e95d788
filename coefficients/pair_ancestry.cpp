#include "coefficients/pair_ancestry.hpp"

#include <algorithm>
#include <cstddef>

#include "coefficients/listed_pairs.hpp"
#include "support/system/parallel.hpp"

namespace inb {

// Threads for the pairs: the usable ones, as long as their workspaces (about
// 40 bytes per animal of the pairs' ancestry each, and the sweeps' lists) stay
// within 2 GB.
int pair_threads(std::int32_t m) {
  const long long per_thread = 40LL * (m + 2) + 1 + ListedPairSweeps::bytes_for(m);
  const long long by_memory = std::max(1LL, (2LL << 30) / per_thread);
  return static_cast<int>(std::min<long long>(parallel::usable_threads(), by_memory));
}

// Builds the ancestry of the animals whose codes are given and turns these
// codes into the ancestry's own.  map (0 .. the largest of the codes) is
// scratch storage.
Ancestry ancestry_of(Reporter to, std::span<const std::int64_t> sire, std::span<const std::int64_t> dam,
                     std::span<const float> dvar, std::span<const float> fcoef, std::vector<std::int64_t>& codes,
                     std::span<std::int64_t> map) {
  auto at = [](std::int64_t c) { return static_cast<std::size_t>(c); };
  const std::int64_t top = codes.empty() ? 0 : *std::max_element(codes.begin(), codes.end());
  std::fill(map.begin(), map.begin() + static_cast<std::ptrdiff_t>(top) + 1, 0);
  for (std::int64_t c : codes) map[at(c)] = 1;
  // Parents have smaller codes than their offspring: one sweep down from the
  // largest code marks every ancestor after all of its offspring.
  for (std::int64_t c = top; c >= 1; --c)
    if (map[at(c)] != 0) map[at(sire[at(c)])] = map[at(dam[at(c)])] = 1;
  map[0] = 0;
  std::int64_t m = 0;
  for (std::int64_t c = 1; c <= top; ++c)
    if (map[at(c)] != 0) map[at(c)] = ++m;

  Ancestry a;
  a.m = static_cast<std::int32_t>(m);
  const std::size_t size = at(m) + 2;
  a.sire = local_array<std::int64_t>(to, size, "the sires of the pairs' ancestry");
  a.dam = local_array<std::int64_t>(to, size, "the dams of the pairs' ancestry");
  a.dvar = local_array<float>(to, size, "the variance factors of the pairs' ancestry");
  a.fcoef = local_array<float>(to, size, "the inbreeding coefficients of the pairs' ancestry");
  a.code = local_array<std::int64_t>(to, size, "the codes of the pairs' ancestry");
  for (std::size_t k : {std::size_t{0}, size - 1}) {
    a.sire[k] = a.dam[k] = a.code[k] = 0;
    a.dvar[k] = 0.0f;
    a.fcoef[k] = 0.0f;
  }
  a.fcoef[0] = fcoef[0];
  for (std::int64_t c = 1; c <= top; ++c) {
    const std::int64_t k = map[at(c)];
    if (k == 0) continue;
    a.sire[at(k)] = map[at(sire[at(c)])];
    a.dam[at(k)] = map[at(dam[at(c)])];
    a.dvar[at(k)] = dvar[at(c)];
    a.fcoef[at(k)] = fcoef[at(c)];
    a.code[at(k)] = c;
  }
  for (std::int64_t& c : codes) c = map[at(c)];
  return a;
}

}  // namespace inb
