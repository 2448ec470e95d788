#pragma once
// The foreign nucleus, the world population of the breed that the imported
// bulls come from, and the AI bulls of both populations.
#include <cstdint>
#include <vector>

#include "testing/generate_pedigree/parameters.hpp"
#include "testing/generate_pedigree/random.hpp"

namespace pedigree_gen {

// An AI bull and its weight in the draws of sires.
struct Bull {
  int32_t id;          // index: listed record (domestic) or nucleus animal (foreign)
  int first, last;     // years of service
  double merit;
};

inline double service_weight(const Bull& b, int year) {
  if (year < b.first || year > b.last) return 0;
  return year == b.first ? b.merit * kTestUse : b.merit;
}

struct Nucleus {
  int first_year = 0;
  std::vector<int32_t> sire, dam;  // nucleus indices or -1
  std::vector<int16_t> year;
  std::vector<uint8_t> male;
  std::vector<int32_t> bull_of;    // index into bulls, -1 for cows
  std::vector<Bull> bulls;
  std::vector<int32_t> cohort_begin, cohort_cows, cohort_end;  // per year: bulls, then cows
};

// The nucleus from year -(kForeignListedYears + kForeignBurnIn) to the last
// domestic year, `bulls_per_year` bulls and kForeignCowsPerBull times as many
// cows born each year.
Nucleus simulate_nucleus(int bulls_per_year, Rng& rng);

}  // namespace pedigree_gen
