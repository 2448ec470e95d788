/*
 * Grows the foreign herd one birth year at a time into parallel arrays, bulls before cows. Each
 * year's sire tables are filled from the existing bulls before any birth, and dams come from
 * cohorts at least two years old. Parents therefore have smaller indices than their offspring.
 */
#include "testing/generate_pedigree/nucleus.hpp"

#include <cmath>

namespace pedigree_gen {

Nucleus simulate_nucleus(int bulls_per_year, Rng& rng) {
  Nucleus n;
  n.first_year = -(kForeignListedYears + kForeignBurnIn);
  const int cows_per_year = bulls_per_year * kForeignCowsPerBull;
  WeightedTable use, elite;
  for (int y = n.first_year; y < kYears; ++y) {
    use.clear();
    elite.clear();
    for (std::size_t b = 0; b < n.bulls.size(); ++b) {
      const double w = service_weight(n.bulls[b], y);
      use.add(n.bulls[b].id, w);
      elite.add(n.bulls[b].id, std::pow(w, kEliteExponent));
    }
    auto draw_dam = [&]() -> int32_t {
      const int age = 2 + rng.below(8);
      // The cohort index counts from the first simulated year. In that year an age of 2 gives -2,
      // so the dam stays unknown.
      const int c = y - age - n.first_year;
      if (c < 0) return -1;
      const int32_t lo = n.cohort_cows[c], hi = n.cohort_end[c];
      return hi > lo ? lo + static_cast<int32_t>(rng.below(static_cast<uint64_t>(hi - lo))) : -1;
    };
    n.cohort_begin.push_back(static_cast<int32_t>(n.sire.size()));
    for (int k = 0; k < bulls_per_year + cows_per_year; ++k) {
      if (k == bulls_per_year) n.cohort_cows.push_back(static_cast<int32_t>(n.sire.size()));
      const bool is_bull = k < bulls_per_year;
      int32_t s, d;
      // The first bull and the first cow of a year draw their own parents, so full sibs share both
      // sex and birth year.
      if (k > 0 && k != bulls_per_year && rng.chance(kForeignET)) {
        s = n.sire.back();
        d = n.dam.back();
      } else {
        const WeightedTable& t = is_bull ? elite : use;
        s = t.empty() ? -1 : t.draw(rng);
        d = draw_dam();
      }
      n.sire.push_back(s);
      n.dam.push_back(d);
      n.year.push_back(static_cast<int16_t>(y));
      n.male.push_back(is_bull ? 1 : 0);
      if (is_bull) {
        n.bull_of.push_back(static_cast<int32_t>(n.bulls.size()));
        // Both ends of service count: a draw of 3 years for a bull born in year y gives y + 2 to y
        // + 4.
        n.bulls.push_back({static_cast<int32_t>(n.sire.size() - 1), y + 2, y + 2 + rng.range(kServiceMin, kServiceMax) - 1,
                           rng.pareto(kMeritAlpha, kMeritCap)});
      } else {
        n.bull_of.push_back(-1);
      }
    }
    // Without cows the loop never reaches the boundary, yet the cohort arrays must keep equal
    // lengths.
    if (cows_per_year == 0) n.cohort_cows.push_back(static_cast<int32_t>(n.sire.size()));
    n.cohort_end.push_back(static_cast<int32_t>(n.sire.size()));
  }
  return n;
}

}  // namespace pedigree_gen
