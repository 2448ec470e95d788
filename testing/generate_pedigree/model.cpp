#include "testing/generate_pedigree/model.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <numeric>
#include <vector>

#include "testing/generate_pedigree/animal_numbers.hpp"
#include "testing/generate_pedigree/nucleus.hpp"
#include "testing/generate_pedigree/parameters.hpp"
#include "testing/generate_pedigree/random.hpp"

namespace pedigree_gen {

namespace {

int year_start_day(int year, int first_year) { return (year - first_year) * kDaysPerYear; }

double linear(double first, double last, int y) {
  return kYears > 1 ? first + (last - first) * y / (kYears - 1) : first;
}

// Births per domestic year summing to `calves`.
std::vector<int64_t> births_per_year(int64_t calves) {
  std::vector<double> w(kYears);
  for (int y = 0; y < kYears; ++y) w[y] = 1.0 + kBirthGrowth * (kYears > 1 ? double(y) / (kYears - 1) : 0.0);
  const double total = std::accumulate(w.begin(), w.end(), 0.0);
  std::vector<int64_t> b(kYears);
  int64_t given = 0;
  double acc = 0;
  for (int y = 0; y < kYears; ++y) {
    acc += w[y];
    const int64_t upto = static_cast<int64_t>(std::llround(acc / total * static_cast<double>(calves)));
    b[y] = upto - given;
    given = upto;
  }
  return b;
}

int64_t new_bulls(int64_t births, const Shape& shape, Rng& rng) {
  if (births <= 0) return 0;
  const double x = static_cast<double>(births) * shape.new_bulls_per_birth;
  return std::max<int64_t>(1, static_cast<int64_t>(x) + (rng.chance(x - std::floor(x)) ? 1 : 0));
}

}  // namespace

Generated generate(int64_t n, uint64_t seed, bool unshared_unlisted, const Shape& shape) {
  Generated g;
  Rng rng(seed);
  Records& rec = g.rec;
  rec.reserve(static_cast<std::size_t>(n));

  // Imports per year from the expected domestic size, then the nucleus.
  // The nucleus is the world population of the breed: its size does not
  // grow with the domestic one beyond that of a file of kNucleusReference
  // records (a larger country imports more of the same bulls, it does not
  // make the foreign pedigree deeper).
  const std::vector<int64_t> est = births_per_year(static_cast<int64_t>(0.97 * static_cast<double>(n)));
  const std::vector<int64_t> est_ref =
      births_per_year(static_cast<int64_t>(0.97 * static_cast<double>(std::min(n, kNucleusReference))));
  std::vector<int64_t> imports(kYears);
  int64_t import_ref = 0;
  for (int y = 0; y < kYears; ++y) {
    const double x = static_cast<double>(new_bulls(est[y], shape, rng)) * kImportShare;
    imports[y] = static_cast<int64_t>(x) + (rng.chance(x - std::floor(x)) ? 1 : 0);
    import_ref += static_cast<int64_t>(std::lround(static_cast<double>(new_bulls(est_ref[y], shape, rng)) * kImportShare));
  }
  const int nucleus_bulls = std::max(
      6, static_cast<int>(std::lround(kForeignBullsPerImport * static_cast<double>(import_ref) / kYears)));
  const Nucleus nuc = simulate_nucleus(nucleus_bulls, rng);
  g.first_year = nuc.first_year;
  const int cut = -kForeignListedYears;

  // Draw the imported bulls of every year.
  std::vector<std::vector<int32_t>> imported_in(kYears);  // nucleus indices
  std::vector<uint8_t> taken(nuc.sire.size(), 0);
  for (int y = 0; y < kYears; ++y) {
    WeightedTable t;
    for (int age = kImportAgeMin; age <= kImportAgeMax; ++age) {
      const int c = y - age - nuc.first_year;
      if (c < 0 || c >= static_cast<int>(nuc.cohort_begin.size())) continue;
      for (int32_t a = nuc.cohort_begin[c]; a < nuc.cohort_cows[c]; ++a) t.add(a, nuc.bulls[nuc.bull_of[a]].merit);
    }
    if (t.empty()) continue;
    for (int64_t k = 0; k < imports[y]; ++k) {
      for (int tries = 0; tries < 50; ++tries) {
        const int32_t a = t.draw(rng);
        if (!taken[a]) {
          taken[a] = 1;
          imported_in[y].push_back(a);
          break;
        }
      }
    }
  }

  // The foreign ancestors to list: trace back from the imports, dropping the
  // latest imports while the foreign part would be too large for the file.
  std::vector<int32_t> listed_as;  // nucleus index -> listed record, -1
  std::vector<int32_t> order;      // nucleus indices to list
  for (;;) {
    listed_as.assign(nuc.sire.size(), -1);
    order.clear();
    std::vector<int32_t> stack;
    for (const auto& v : imported_in)
      for (int32_t a : v) stack.push_back(a);
    while (!stack.empty()) {
      const int32_t a = stack.back();
      stack.pop_back();
      if (a < 0 || listed_as[a] != -1 || nuc.year[a] < cut) continue;
      listed_as[a] = -2;  // marked
      order.push_back(a);
      stack.push_back(nuc.sire[a]);
      stack.push_back(nuc.dam[a]);
    }
    if (static_cast<double>(order.size()) <= 0.25 * static_cast<double>(n)) break;
    int64_t total = 0;
    for (const auto& v : imported_in) total += static_cast<int64_t>(v.size());
    int64_t drop = (total + 1) / 2;
    for (int y = kYears - 1; y >= 0 && drop > 0; --y) {
      while (!imported_in[y].empty() && drop > 0) {
        imported_in[y].pop_back();
        --drop;
      }
    }
  }

  // List the foreign animals (parents first, by nucleus index = birth order).
  std::sort(order.begin(), order.end());
  {
    const int64_t herds = std::max<int64_t>(20, static_cast<int64_t>(nuc.sire.size()) / 200);
    HerdBook book(kForeignFormats, herds, rng);
    std::vector<int32_t> herd_of(nuc.sire.size(), -1);
    std::vector<int32_t> old_ref(nuc.sire.size(), 0);  // 0: not decided
    auto herd = [&](int32_t a) {
      if (herd_of[a] < 0) herd_of[a] = static_cast<int32_t>(rng.below(static_cast<uint64_t>(book.herds())));
      return herd_of[a];
    };
    auto ref = [&](int32_t p) -> int32_t {
      if (p < 0) return kUnknown;
      if (listed_as[p] >= 0) return listed_as[p];
      if (old_ref[p] == 0 || unshared_unlisted) {
        const bool known = rng.chance(nuc.male[p] ? kOldBullKnown : kOldCowKnown);
        old_ref[p] = known ? rec.add_unlisted(book.issue(herd(p))) : kUnknown;
      }
      return old_ref[p];
    };
    for (int32_t a : order) {
      const int32_t s = ref(nuc.sire[a]), d = ref(nuc.dam[a]);
      const int32_t day = year_start_day(nuc.year[a], g.first_year) + static_cast<int32_t>(rng.below(kDaysPerYear));
      listed_as[a] = rec.add(book.issue(herd(a)), s, d, day, nuc.male[a] != 0, -1);
    }
  }
  g.foreign = static_cast<int64_t>(rec.size());

  // The domestic population.
  const int64_t domestic = n - g.foreign;
  const int64_t founder_cows = std::max<int64_t>(std::min<int64_t>(domestic, 1),
                                                 std::llround(kFounderCowShare * static_cast<double>(domestic)));
  std::vector<int64_t> births = births_per_year(0);
  std::vector<int64_t> young(kYears + 2, 0);  // domestic young bulls entering service per year
  int64_t founder_bulls = 0;
  {
    const std::vector<int64_t> b0 = births_per_year(std::max<int64_t>(0, domestic - founder_cows));
    for (int y = 0; y < kYears; ++y) {
      const int64_t k = new_bulls(b0[y], shape, rng);
      young[y] = std::max<int64_t>(0, k - static_cast<int64_t>(imported_in[y].size()));
    }
    young[kYears] = young[kYears + 1] = young[kYears - 1];
    founder_bulls = std::min<int64_t>(std::max<int64_t>(1, kFounderBullYears * young[0]),
                                      std::max<int64_t>(0, domestic - founder_cows));
    births = births_per_year(std::max<int64_t>(0, domestic - founder_cows - founder_bulls));
  }
  g.founders = founder_cows + founder_bulls;

  HerdBook herds(kDomesticFormats, std::max<int64_t>(1, domestic / kDomesticHerdSize), rng);
  auto random_herd = [&] { return static_cast<int32_t>(rng.below(static_cast<uint64_t>(herds.herds()))); };

  std::vector<Bull> ai;  // domestic AI bulls, id = listed record
  for (int64_t k = 0; k < founder_bulls; ++k) {
    const int first = rng.range(-4, 1);
    const int last = first + rng.range(kServiceMin + 1, kServiceMax) - 1;
    const int born = first - 2 - rng.range(0, 3);
    const int32_t h = random_herd();
    const int32_t id = rec.add(herds.issue(h), kUnknown, kUnknown,
                               year_start_day(born, g.first_year) + static_cast<int32_t>(rng.below(kDaysPerYear)), true, h);
    ai.push_back({id, first, last, rng.pareto(kMeritAlpha, kMeritCap)});
  }
  for (int y = 0; y < kYears; ++y) {
    for (int32_t a : imported_in[y]) {
      const Bull& fb = nuc.bulls[nuc.bull_of[a]];
      ai.push_back({listed_as[a], y, y + rng.range(kImportServiceMin, kImportServiceMax) - 1, fb.merit});
    }
  }
  g.imported = static_cast<int64_t>(ai.size()) - founder_bulls;

  // Female cohorts by birth year (founder years first); records of a year are contiguous.
  const int cohort0 = -kFounderCowYears;
  std::vector<int32_t> cbegin(kYears - cohort0, 0), cend(kYears - cohort0, 0);
  for (int c = cohort0; c < 0; ++c) {
    const int64_t lo = founder_cows * (c - cohort0) / kFounderCowYears;
    const int64_t hi = founder_cows * (c - cohort0 + 1) / kFounderCowYears;
    cbegin[c - cohort0] = static_cast<int32_t>(rec.size());
    for (int64_t k = lo; k < hi; ++k) {
      const int32_t h = random_herd();
      rec.add(herds.issue(h), kUnknown, kUnknown,
              year_start_day(c, g.first_year) + static_cast<int32_t>(rng.below(kDaysPerYear)), false, h);
    }
    cend[c - cohort0] = static_cast<int32_t>(rec.size());
  }
  auto sample_sex = [&](int c, bool want_male) -> int32_t {
    if (c < cohort0) c = cohort0;
    const int32_t lo = cbegin[c - cohort0], hi = cend[c - cohort0];
    if (hi <= lo) return kUnknown;
    for (int tries = 0; tries < 16; ++tries) {
      const int32_t i = lo + static_cast<int32_t>(rng.below(static_cast<uint64_t>(hi - lo)));
      if ((rec.tag[i] & 1) == (want_male ? 1 : 0)) return i;
    }
    return kUnknown;
  };
  auto cow = [&](int y, int age) { return sample_sex(y - age, false); };
  auto herd_of_dam = [&](int32_t d) {
    const int32_t h = d >= 0 ? rec.tag[d] / 2 - 1 : -1;  // one look at the dam's record
    return h >= 0 ? h : random_herd();
  };

  std::array<int32_t, kUnlistedRing> sire_ring{}, dam_ring{}, herd_bulls{};
  int sire_ring_n = 0, dam_ring_n = 0, herd_bulls_n = 0;
  auto unlisted_from_ring = [&](std::array<int32_t, kUnlistedRing>& ring, int& filled, double reuse) {
    if (filled > 0 && !unshared_unlisted && rng.chance(reuse)) return ring[rng.below(static_cast<uint64_t>(filled))];
    const int32_t r = rec.add_unlisted(herds.issue(random_herd()));
    if (filled < kUnlistedRing) ring[filled++] = r;
    else ring[rng.below(kUnlistedRing)] = r;
    return r;
  };

  WeightedTable use, elite;
  for (int y = 0; y < kYears; ++y) {
    use.clear();
    elite.clear();
    for (const Bull& b : ai) {
      const double w = service_weight(b, y);
      use.add(b.id, w);
      elite.add(b.id, std::pow(w, kEliteExponent));
    }
    const int base = year_start_day(y, g.first_year);
    const int32_t first_of_year = static_cast<int32_t>(rec.size());
    int64_t remaining = births[y];
    const double unknown_sire = linear(kUnknownSireFirst, kUnknownSireLast, y);
    const double unknown_dam = linear(kUnknownDamFirst, kUnknownDamLast, y);
    auto group = [&](int32_t s, int32_t d, int64_t size, bool first_male) {
      const int32_t day = base + static_cast<int32_t>(rng.below(kDaysPerYear));
      const int32_t h = herd_of_dam(d);
      int32_t first = kUnknown;
      for (int64_t k = 0; k < size; ++k) {
        const bool m = (k == 0 && first_male) || rng.chance(0.5);
        const int32_t id = rec.add(herds.issue(h), s, d, day, m, h);
        if (k == 0) first = id;
      }
      remaining -= size;
      return first;
    };
    auto et_size = [&] { return std::min<int64_t>({2 + rng.geometric(kETExtra), kETMax, remaining}); };

    // Bull-dam matings: the sons entering service two years later.
    for (int64_t k = 0; k < young[y + 2] && remaining > 0; ++k) {
      const int32_t s = elite.empty() ? kUnknown : elite.draw(rng);
      int32_t d = kUnknown;
      for (int tries = 0; tries < 4 && d == kUnknown; ++tries) d = cow(y, 2 + rng.pick(kBullDamAge));
      const bool et = rng.chance(kContractET);
      if (et) ++g.et_groups;
      const int32_t son = group(s, d, et ? et_size() : 1, true);
      const int first = y + 2;
      ai.push_back({son, first, first + rng.range(kServiceMin, kServiceMax) - 1, rng.pareto(kMeritAlpha, kMeritCap)});
    }
    // Ordinary calves.
    while (remaining > 0) {
      if (rng.chance(kEmbryoTransfer) && !use.empty()) {
        const int32_t d = cow(y, 2 + rng.pick(kBullDamAge));
        if (d != kUnknown) {
          ++g.et_groups;
          group(use.draw(rng), d, et_size(), false);
          continue;
        }
      }
      int32_t d;
      double u = rng.uniform();
      if (u < unknown_dam) d = kUnknown;
      else if (u < unknown_dam + kUnlistedDam) d = unlisted_from_ring(dam_ring, dam_ring_n, kUnlistedDamReuse);
      else d = cow(y, 2 + rng.pick(kDamAge));
      int32_t s = kUnknown;
      u = rng.uniform();
      if (u < unknown_sire) s = kUnknown;
      else if (u < unknown_sire + shape.unlisted_sire)
        s = unlisted_from_ring(sire_ring, sire_ring_n, shape.unlisted_sire_reuse);
      else {
        if (u < unknown_sire + shape.unlisted_sire + shape.natural_service) {
          // A herd bull used before (born at least a year before this
          // year's calves, as he was when first used), or a young male.
          if (shape.natural_service_reuse > 0 && herd_bulls_n > 0 && rng.chance(shape.natural_service_reuse)) {
            s = herd_bulls[rng.below(static_cast<uint64_t>(herd_bulls_n))];
          } else {
            s = sample_sex(y - rng.range(1, 4), true);
            if (shape.natural_service_reuse > 0 && s >= 0) {
              if (herd_bulls_n < kUnlistedRing) herd_bulls[herd_bulls_n++] = s;
              else herd_bulls[rng.below(kUnlistedRing)] = s;
            }
          }
        }
        if (s < 0 && !use.empty()) s = use.draw(rng);
      }
      group(s, d, 1, false);
    }
    cbegin[y - cohort0] = first_of_year;
    cend[y - cohort0] = static_cast<int32_t>(rec.size());
  }
  g.ai_bulls = static_cast<int64_t>(ai.size());
  return g;
}

}  // namespace pedigree_gen
