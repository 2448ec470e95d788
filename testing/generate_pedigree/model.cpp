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

// Days count from the start of first_year, and birth_order uses them as array indices, so
// first_year must not lie after any listed birth.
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
    // Rounding the running total instead of each year keeps the sum exact: 10 calves over four
    // equal weights give totals 3, 5, 8, 10 and births 3, 2, 3, 2.
    const int64_t upto = static_cast<int64_t>(std::llround(acc / total * static_cast<double>(calves)));
    b[y] = upto - given;
    given = upto;
  }
  return b;
}

int64_t new_bulls(int64_t births, double per_birth, Rng& rng) {
  if (births <= 0) return 0;
  const double x = static_cast<double>(births) * per_birth;
  return std::max<int64_t>(1, static_cast<int64_t>(x) + (rng.chance(x - std::floor(x)) ? 1 : 0));
}


// The imports per domestic year, from the expected domestic size, and the
// bulls a year of the nucleus.  The nucleus is the world population of the
// breed: its size does not grow with the domestic one beyond that of a file
// of kNucleusReference records (a larger country imports more of the same
// bulls, it does not make the foreign pedigree deeper), with the shape's
// rates for such a file.
struct ImportPlan {
  std::vector<int64_t> imports;
  int nucleus_bulls = 0;
};

ImportPlan plan_imports(int64_t n, const Shape& shape, Rng& rng) {
  const std::vector<int64_t> est = births_per_year(static_cast<int64_t>(0.97 * static_cast<double>(n)));
  const std::vector<int64_t> est_ref =
      births_per_year(static_cast<int64_t>(0.97 * static_cast<double>(std::min(n, kNucleusReference))));
  ImportPlan plan;
  plan.imports.resize(kYears);
  const double per_birth = rates_for(shape, n).new_bulls_per_birth;
  const double per_birth_ref = rates_for(shape, std::min(n, kNucleusReference)).new_bulls_per_birth;
  int64_t import_ref = 0;
  for (int y = 0; y < kYears; ++y) {
    const double x = static_cast<double>(new_bulls(est[y], per_birth, rng)) * kImportShare;
    plan.imports[y] = static_cast<int64_t>(x) + (rng.chance(x - std::floor(x)) ? 1 : 0);
    import_ref +=
        static_cast<int64_t>(std::lround(static_cast<double>(new_bulls(est_ref[y], per_birth_ref, rng)) * kImportShare));
  }
  plan.nucleus_bulls = std::max(
      6, static_cast<int>(std::lround(kForeignBullsPerImport * static_cast<double>(import_ref) / kYears)));
  return plan;
}

// The imported bulls of every year (nucleus indices), drawn by merit among
// the nucleus's young animals of import age.
std::vector<std::vector<int32_t>> draw_imports(const Nucleus& nuc, const std::vector<int64_t>& imports, Rng& rng) {
  std::vector<std::vector<int32_t>> imported_in(kYears);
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
  return imported_in;
}

// The foreign ancestors to list (nucleus indices, in birth order): traced
// back from the imports, the latest imports dropped while the foreign part
// would be too large for a file of n records.  listed_as (nucleus index ->
// listed record) is -2 for those, -1 for the others.
std::vector<int32_t> trace_foreign(const Nucleus& nuc, int64_t n, std::vector<std::vector<int32_t>>& imported_in,
                                   std::vector<int32_t>& listed_as) {
  const int cut = -kForeignListedYears;
  std::vector<int32_t> order;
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
  std::sort(order.begin(), order.end());
  return order;
}

// Lists the foreign animals of `order` (parents first, by nucleus index =
// birth order) with numbers of the foreign herd books; their parents beyond
// the listed years are unlisted numbers or unknown.  listed_as gets each
// one's record.
void list_foreign(const Nucleus& nuc, const std::vector<int32_t>& order, bool unshared_unlisted, int first_year,
                  std::vector<int32_t>& listed_as, Records& rec, Rng& rng) {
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
    const int32_t day = year_start_day(nuc.year[a], first_year) + static_cast<int32_t>(rng.below(kDaysPerYear));
    listed_as[a] = rec.add(book.issue(herd(a)), s, d, day, nuc.male[a] != 0, -1);
  }
}

// The domestic founders and yearly numbers: the founder cows and bulls, the
// calves born each year after them, and the young bulls entering service
// each year (the imports of the year making up the rest of the new bulls).
struct DomesticPlan {
  int64_t founder_cows = 0, founder_bulls = 0;
  std::vector<int64_t> births;
  std::vector<int64_t> young;  // kYears + 2 years
};

DomesticPlan plan_domestic(int64_t domestic, const std::vector<std::vector<int32_t>>& imported_in,
                           const Shape& shape, Rng& rng) {
  DomesticPlan plan;
  plan.founder_cows = std::max<int64_t>(std::min<int64_t>(domestic, 1),
                                        std::llround(kFounderCowShare * static_cast<double>(domestic)));
  plan.young.assign(kYears + 2, 0);
  const std::vector<int64_t> b0 = births_per_year(std::max<int64_t>(0, domestic - plan.founder_cows));
  for (int y = 0; y < kYears; ++y) {
    const int64_t k = new_bulls(b0[y], shape.new_bulls_per_birth, rng);
    plan.young[y] = std::max<int64_t>(0, k - static_cast<int64_t>(imported_in[y].size()));
  }
  plan.young[kYears] = plan.young[kYears + 1] = plan.young[kYears - 1];
  plan.founder_bulls = std::min<int64_t>(std::max<int64_t>(1, kFounderBullYears * plan.young[0]),
                                         std::max<int64_t>(0, domestic - plan.founder_cows));
  plan.births = births_per_year(std::max<int64_t>(0, domestic - plan.founder_cows - plan.founder_bulls));
  return plan;
}

// The domestic population, listed after the foreign animals: the founders,
// then year by year the sons of bull dams and the ordinary calves, with the
// AI bulls (founders, imports, sons) in service as their weights say.
class Domestic {
 public:
  Domestic(Generated& g, const Shape& shape, bool unshared_unlisted, int64_t domestic, Rng& rng)
      : g_(g), rec_(g.rec), shape_(shape), unshared_(unshared_unlisted), rng_(rng),
        herds_(kDomesticFormats, std::max<int64_t>(1, domestic / kDomesticHerdSize), rng),
        cbegin_(kYears - cohort0, 0), cend_(kYears - cohort0, 0) {}

  void add_founder_bulls(int64_t count) {
    for (int64_t k = 0; k < count; ++k) {
      const int first = rng_.range(-4, 1);
      const int last = first + rng_.range(kServiceMin + 1, kServiceMax) - 1;
      const int born = first - 2 - rng_.range(0, 3);
      const int32_t h = random_herd();
      const int32_t id = rec_.add(herds_.issue(h), kUnknown, kUnknown, birth_day(born), true, h);
      ai_.push_back({id, first, last, rng_.pareto(kMeritAlpha, kMeritCap)});
    }
  }
  void add_imported_bulls(const Nucleus& nuc, const std::vector<std::vector<int32_t>>& imported_in,
                          const std::vector<int32_t>& listed_as) {
    for (int y = 0; y < kYears; ++y) {
      for (int32_t a : imported_in[y]) {
        const Bull& fb = nuc.bulls[nuc.bull_of[a]];
        ai_.push_back({listed_as[a], y, y + rng_.range(kImportServiceMin, kImportServiceMax) - 1, fb.merit});
      }
    }
  }
  // Female cohorts by birth year (founder years first); records of a year
  // are contiguous.
  void add_founder_cows(int64_t count) {
    for (int c = cohort0; c < 0; ++c) {
      const int64_t lo = count * (c - cohort0) / kFounderCowYears;
      const int64_t hi = count * (c - cohort0 + 1) / kFounderCowYears;
      cbegin_[c - cohort0] = static_cast<int32_t>(rec_.size());
      for (int64_t k = lo; k < hi; ++k) {
        const int32_t h = random_herd();
        rec_.add(herds_.issue(h), kUnknown, kUnknown, birth_day(c), false, h);
      }
      cend_[c - cohort0] = static_cast<int32_t>(rec_.size());
    }
  }
  void add_year(int y, int64_t births, int64_t young_bulls);
  std::size_t ai_bulls() const { return ai_.size(); }

 private:
  static constexpr int cohort0 = -kFounderCowYears;

  int32_t birth_day(int year) {
    return year_start_day(year, g_.first_year) + static_cast<int32_t>(rng_.below(kDaysPerYear));
  }
  int32_t random_herd() { return static_cast<int32_t>(rng_.below(static_cast<uint64_t>(herds_.herds()))); }
  // An animal of the sex born in cohort c (the first cohort for earlier ones), kUnknown if none found.
  int32_t sample_sex(int c, bool want_male) {
    if (c < cohort0) c = cohort0;
    const int32_t lo = cbegin_[c - cohort0], hi = cend_[c - cohort0];
    if (hi <= lo) return kUnknown;
    for (int tries = 0; tries < 16; ++tries) {
      const int32_t i = lo + static_cast<int32_t>(rng_.below(static_cast<uint64_t>(hi - lo)));
      if ((rec_.tag[i] & 1) == (want_male ? 1 : 0)) return i;
    }
    return kUnknown;
  }
  int32_t cow(int y, int age) { return sample_sex(y - age, false); }
  int32_t herd_of_dam(int32_t d) {
    const int32_t h = d >= 0 ? rec_.tag[d] / 2 - 1 : -1;  // one look at the dam's record
    return h >= 0 ? h : random_herd();
  }
  // An unlisted parent: one of the ring used before (shared), or a new number kept in the ring.
  int32_t unlisted_from_ring(std::array<int32_t, kUnlistedRing>& ring, int& filled, double reuse) {
    if (filled > 0 && !unshared_ && rng_.chance(reuse)) return ring[rng_.below(static_cast<uint64_t>(filled))];
    const int32_t r = rec_.add_unlisted(herds_.issue(random_herd()));
    if (filled < kUnlistedRing) ring[filled++] = r;
    else ring[rng_.below(kUnlistedRing)] = r;
    return r;
  }
  // The sire of an ordinary calf: unknown, unlisted, a herd bull or an AI bull.
  int32_t ordinary_sire(int y, double unknown_sire);

  Generated& g_;
  Records& rec_;
  const Shape shape_;  // the rates for this file
  const bool unshared_;
  Rng& rng_;
  HerdBook herds_;
  std::vector<Bull> ai_;  // domestic AI bulls, id = listed record
  std::vector<int32_t> cbegin_, cend_;
  std::array<int32_t, kUnlistedRing> sire_ring_{}, dam_ring_{}, herd_bulls_{};
  int sire_ring_n_ = 0, dam_ring_n_ = 0, herd_bulls_n_ = 0;
  WeightedTable use_, elite_;
};

int32_t Domestic::ordinary_sire(int y, double unknown_sire) {
  int32_t s = kUnknown;
  const double u = rng_.uniform();
  if (u < unknown_sire) return kUnknown;
  if (u < unknown_sire + shape_.unlisted_sire)
    return unlisted_from_ring(sire_ring_, sire_ring_n_, shape_.unlisted_sire_reuse);
  if (u < unknown_sire + shape_.unlisted_sire + shape_.natural_service) {
    // A herd bull used before (born at least a year before this year's
    // calves, as he was when first used), or a young male.
    if (shape_.natural_service_reuse > 0 && herd_bulls_n_ > 0 && rng_.chance(shape_.natural_service_reuse)) {
      s = herd_bulls_[rng_.below(static_cast<uint64_t>(herd_bulls_n_))];
    } else {
      s = sample_sex(y - rng_.range(1, 4), true);
      if (shape_.natural_service_reuse > 0 && s >= 0) {
        if (herd_bulls_n_ < kUnlistedRing) herd_bulls_[herd_bulls_n_++] = s;
        else herd_bulls_[rng_.below(kUnlistedRing)] = s;
      }
    }
  }
  if (s < 0 && !use_.empty()) s = use_.draw(rng_);
  return s;
}

void Domestic::add_year(int y, int64_t births, int64_t young_bulls) {
  use_.clear();
  elite_.clear();
  for (const Bull& b : ai_) {
    const double w = service_weight(b, y);
    use_.add(b.id, w);
    elite_.add(b.id, std::pow(w, kEliteExponent));
  }
  const int base = year_start_day(y, g_.first_year);
  const int32_t first_of_year = static_cast<int32_t>(rec_.size());
  int64_t remaining = births;
  const double unknown_sire = linear(kUnknownSireFirst, kUnknownSireLast, y);
  const double unknown_dam = linear(kUnknownDamFirst, kUnknownDamLast, y);
  auto group = [&](int32_t s, int32_t d, int64_t size, bool first_male) {
    const int32_t day = base + static_cast<int32_t>(rng_.below(kDaysPerYear));
    const int32_t h = herd_of_dam(d);
    int32_t first = kUnknown;
    for (int64_t k = 0; k < size; ++k) {
      const bool m = (k == 0 && first_male) || rng_.chance(0.5);
      const int32_t id = rec_.add(herds_.issue(h), s, d, day, m, h);
      if (k == 0) first = id;
    }
    remaining -= size;
    return first;
  };
  auto et_size = [&] { return std::min<int64_t>({2 + rng_.geometric(kETExtra), kETMax, remaining}); };

  // Bull-dam matings: the sons entering service two years later.
  for (int64_t k = 0; k < young_bulls && remaining > 0; ++k) {
    const int32_t s = elite_.empty() ? kUnknown : elite_.draw(rng_);
    int32_t d = kUnknown;
    for (int tries = 0; tries < 4 && d == kUnknown; ++tries) d = cow(y, 2 + rng_.pick(kBullDamAge));
    const bool et = rng_.chance(kContractET);
    if (et) ++g_.et_groups;
    const int32_t son = group(s, d, et ? et_size() : 1, true);
    const int first = y + 2;
    ai_.push_back({son, first, first + rng_.range(kServiceMin, kServiceMax) - 1, rng_.pareto(kMeritAlpha, kMeritCap)});
  }
  // Ordinary calves.
  while (remaining > 0) {
    if (rng_.chance(kEmbryoTransfer) && !use_.empty()) {
      const int32_t d = cow(y, 2 + rng_.pick(kBullDamAge));
      if (d != kUnknown) {
        ++g_.et_groups;
        group(use_.draw(rng_), d, et_size(), false);
        continue;
      }
    }
    int32_t d;
    const double u = rng_.uniform();
    if (u < unknown_dam) d = kUnknown;
    else if (u < unknown_dam + kUnlistedDam) d = unlisted_from_ring(dam_ring_, dam_ring_n_, kUnlistedDamReuse);
    else d = cow(y, 2 + rng_.pick(kDamAge));
    group(ordinary_sire(y, unknown_sire), d, 1, false);
  }
  cbegin_[y - cohort0] = first_of_year;
  cend_[y - cohort0] = static_cast<int32_t>(rec_.size());
}

}  // namespace

Shape rates_for(const Shape& shape, int64_t n) {
  if (shape.sire_exponent == 1.0) return shape;
  const double scale = std::pow(static_cast<double>(std::max(n, kSireScaleFrom)) / static_cast<double>(kSireReference),
                                shape.sire_exponent - 1.0);
  auto reuse = [scale](double r) { return 1.0 - std::min(1.0, (1.0 - r) * scale); };
  Shape rates = shape;
  rates.new_bulls_per_birth = shape.new_bulls_per_birth * scale;
  rates.natural_service_reuse = reuse(shape.natural_service_reuse);
  rates.unlisted_sire_reuse = reuse(shape.unlisted_sire_reuse);
  return rates;
}

Generated generate(int64_t n, uint64_t seed, bool unshared_unlisted, const Shape& shape) {
  Generated g;
  Rng rng(seed);
  g.rec.reserve(static_cast<std::size_t>(n));

  const ImportPlan imports = plan_imports(n, shape, rng);
  const Nucleus nuc = simulate_nucleus(imports.nucleus_bulls, rng);
  g.first_year = nuc.first_year;
  std::vector<std::vector<int32_t>> imported_in = draw_imports(nuc, imports.imports, rng);
  std::vector<int32_t> listed_as;  // nucleus index -> listed record, -1
  const std::vector<int32_t> order = trace_foreign(nuc, n, imported_in, listed_as);
  list_foreign(nuc, order, unshared_unlisted, g.first_year, listed_as, g.rec, rng);
  g.foreign = static_cast<int64_t>(g.rec.size());

  const int64_t domestic = n - g.foreign;
  const Shape rates = rates_for(shape, n);
  const DomesticPlan plan = plan_domestic(domestic, imported_in, rates, rng);
  g.founders = plan.founder_cows + plan.founder_bulls;
  Domestic pop(g, rates, unshared_unlisted, domestic, rng);
  pop.add_founder_bulls(plan.founder_bulls);
  pop.add_imported_bulls(nuc, imported_in, listed_as);
  g.imported = static_cast<int64_t>(pop.ai_bulls()) - plan.founder_bulls;
  pop.add_founder_cows(plan.founder_cows);
  for (int y = 0; y < kYears; ++y) pop.add_year(y, plan.births[y], plan.young[y + 2]);
  g.ai_bulls = static_cast<int64_t>(pop.ai_bulls());
  return g;
}

}  // namespace pedigree_gen
