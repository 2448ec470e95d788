// Seeded generator of large dairy-cattle-like pedigree files for benchmarks.
//
//   g++ -O2 -std=c++20 -Wall -Wextra -o build/generate_pedigree bench/generate_pedigree.cpp
//   (or the CMake target generate_pedigree: configure with -DINBREED_BENCH=ON)
//
//   generate_pedigree --animals N --order birth|moved|reverse|random
//                     [--moved-fraction F] [--seed S] [--stats] [--sample K]
//                     [--out FILE] [--unshared-unlisted] [--loop-row R]
//
// Writes N records "animal sire dam" (blank-separated, 0 = unknown parent) to
// standard output or FILE.  The same arguments always give the same file.
//   --order birth     parents before offspring, by birth date
//   --order moved     birth order with a fraction F (default 0.01) of the
//                     records moved to random other places
//   --order reverse   youngest first
//   --order random    shuffled
//   --stats           figures of the pedigree on standard error (they do not
//                     change the file); the mean number of ancestors (distinct
//                     listed animals in an animal's pedigree) is estimated
//                     from K random animals (--sample, default 2000), exact
//                     when K >= N
//   --unshared-unlisted  every reference to an unlisted parent gets a number
//                     of its own, so no unlisted number occurs twice: the
//                     file has no common unlisted parents, and under the
//                     second parent option its animal count stays that of
//                     the file (a file of 19,999,999 records stays within
//                     the animal limit)
//   --loop-row R      a data-entry error that makes a loop: the sire of the
//                     animal in file row R (or, when it has no offspring, in
//                     the first row after it of an animal that has) becomes
//                     its youngest listed descendant (rows concerned printed
//                     on standard error; the file is otherwise the same)
//
// The model
// ---------
// Time runs in birth years; domestic calves are born in years 0..kYears-1,
// on a random day of the year.  Every record is born at least one year after
// its parents, so sorting by birth date puts parents before offspring.
//
// Base population.  kFounderCowShare of the domestic records are cows born in
// years -kFounderCowYears..-1 with unknown parents; they are the dams of the
// first years.  kFounderBullYears years' worth of AI bulls with unknown
// parents are in service at year 0.
//
// Domestic births.  The number born per year grows linearly, the last year
// having (1 + kBirthGrowth) times the births of the first.  An ordinary calf
// gets:
//   - a dam: unknown with a chance falling linearly from kUnknownDamFirst in
//     year 0 to kUnknownDamLast in the last year; an unlisted cow with chance
//     kUnlistedDam (a new number, or with chance kUnlistedDamReuse one of the
//     kUnlistedRing numbers used last); otherwise a cow of age a (kDamAge, 2 to
//     12 years), drawn uniformly among the females born in year y - a.  Cows
//     thus calve over many years.
//   - a sire: unknown with a chance falling from kUnknownSireFirst to
//     kUnknownSireLast; an unlisted natural-service bull with chance
//     kUnlistedSire (reused, i.e. shared, with chance kUnlistedSireReuse);
//     a listed natural-service bull (a male born 1 to 4 years before) with
//     chance kNaturalService; otherwise an AI bull.
//   - with chance kEmbryoTransfer the calf starts an embryo-transfer group:
//     2 + geometric(kETExtra) full sibs (at most kETMax) of an AI sire and a
//     listed cow of 2 to 6 years (kBullDamAge), born the same day.
//   The calf is born in the dam's herd (a random herd if the dam is not a
//   listed domestic cow) and is male or female with equal chance.
//
// AI bulls.  Each year kNewBullsPerBirth new AI bulls per calf born (at
// least one) enter service.  A share kImportShare of them are imported (below); the others are
// domestic sons born two years before from bull-dam matings: the sire an AI
// bull drawn with weight (use)^kEliteExponent, the dam a cow of 2 to 6
// years (kBullDamAge), by embryo transfer (a full-sib group) with chance
// kContractET.  A
// bull has a merit drawn from a Pareto law with tail index kMeritAlpha
// (capped at kMeritCap) and stays in service kServiceMin..kServiceMax years
// (imports kImportServiceMin..kImportServiceMax); its weight in the draw of AI
// sires is its merit, times kTestUse in its first (test) year.  The heavy tail
// makes a few bulls the sires of a large part of a year's calves.
//
// Foreign population.  A nucleus of bulls and elite cows is simulated from
// year -(kForeignListedYears + kForeignBurnIn) on: each year F bulls and
// kForeignCowsPerBull * F cows are born, F = kForeignBullsPerImport times the
// mean number of imports per year of a file of kNucleusReference records (or
// of this file, when it is smaller).  The nucleus stands for the world
// population of the breed: a larger country imports more of its bulls, it
// does not make the foreign pedigree deeper, so the mean number of ancestors
// stays in the same range at every size.  Foreign bulls are in service from the age
// of 2 like the domestic ones (same merit law and weights); sires are drawn
// among them by weight (of bulls: by weight^kEliteExponent), dams uniformly
// among the foreign cows of 2 to 9 years; with chance kForeignET an animal is
// a full sib of the one born before it.  An imported bull is a foreign bull of
// kImportAgeMin..kImportAgeMax years drawn by merit, never imported twice; it
// keeps its merit.  Every foreign ancestor of an imported bull born in year
// -kForeignListedYears or later is added to the file as an animal of its
// own; the parents born before that year are unlisted numbers (bulls with
// chance kOldBullKnown, cows kOldCowKnown; else 0).  Should the foreign part
// exceed a quarter of the file (small files), the latest imports are dropped.
// The rest of the file is the domestic population.
//
// Animal numbers are ear-tag-like: a three-digit country code, a herd number
// and a serial within the herd, 15 to 19 digits depending on the country
// (kDomesticFormats, kForeignFormats), unique by construction; unlisted
// parents get numbers the same way, so they never clash with the animals'.
// Domestic herds hold kDomesticHerdSize records on average.
//
// The parameters are tuned so that a file of 1,000,000 to 20,000,000 animals
// has a mean of 900 to 2,000 ancestors per animal, 25 to 30 generations,
// about a sixth of the records with an unknown parent and about 2% of the
// parent references to unlisted numbers.  Seed 1, order moved, gives
// (ancestors estimated from 2000 animals):
//
//   animals      unknown parent  unlisted refs  generations    ancestors  top sire
//   1,000,000    16.6%           2.01%          max 28, 16.8   1,609      16,355
//   5,000,000    16.6%           1.96%          max 29, 16.5   1,724      63,079
//   19,999,999   16.7%           1.95%          max 29, 14.4   1,071     110,915
//
// (top sire: offspring of the most used sire; with --unshared-unlisted,
// 19,999,999 records: 1,176 ancestors, max generation 29, no unlisted number
// used twice).  19,999,999 records take about 10 s and 650 MB.
#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <numeric>
#include <string>
#include <string_view>
#include <vector>

namespace {

// --- model parameters ------------------------------------------------------
constexpr int kYears = 30;                     // domestic birth years
constexpr double kBirthGrowth = 1.0;           // growth of births per year over the period
constexpr double kFounderCowShare = 0.03;      // base-population cows, share of domestic records
constexpr int kFounderCowYears = 12;           // ... born in years -12..-1
constexpr int kFounderBullYears = 5;           // founder AI bulls, in years of intake
constexpr double kUnknownSireFirst = 0.16;     // chance of an unknown sire in year 0
constexpr double kUnknownSireLast = 0.05;      // ... in the last year
constexpr double kUnknownDamFirst = 0.10;      // chance of an unknown dam in year 0
constexpr double kUnknownDamLast = 0.02;       // ... in the last year
constexpr double kUnlistedSire = 0.025;        // chance of an unlisted natural-service sire
constexpr double kUnlistedSireReuse = 0.7;     // ... being one already used (shared)
constexpr double kUnlistedDam = 0.017;         // chance of an unlisted dam
constexpr double kUnlistedDamReuse = 0.1;      // ... being one already used (shared)
constexpr int kUnlistedRing = 64;              // recently used unlisted numbers kept for reuse
constexpr double kNaturalService = 0.06;       // chance of a listed natural-service sire
constexpr double kEmbryoTransfer = 0.01;       // chance that a calf starts an ET group
constexpr double kETExtra = 2.0;               // mean group size beyond 2
constexpr int kETMax = 10;                     // largest ET group
constexpr std::array<double, 11> kDamAge = {   // ages 2..12 of dams at calving
    0.24, 0.22, 0.18, 0.13, 0.09, 0.06, 0.04, 0.02, 0.01, 0.005, 0.005};
constexpr std::array<double, 5> kBullDamAge = {0.20, 0.30, 0.25, 0.15, 0.10};  // ages 2..6
constexpr double kNewBullsPerBirth = 1.0 / 300;  // AI bulls entering service per calf born
constexpr double kImportShare = 0.3;           // share of them imported
constexpr double kMeritAlpha = 1.3;            // Pareto tail index of bull merit
constexpr double kMeritCap = 1000;             // largest merit
constexpr double kTestUse = 0.3;               // weight of a bull in its first year of service
constexpr double kEliteExponent = 1.5;         // sires of sons: drawn by weight^this
constexpr double kContractET = 0.5;            // bull-dam matings done by ET
constexpr int kServiceMin = 3, kServiceMax = 8;              // years in service, domestic bulls
constexpr int kImportServiceMin = 2, kImportServiceMax = 6;  // ... imported bulls
constexpr int kForeignListedYears = 50;        // foreign ancestors listed from year -50 on
constexpr int kForeignBurnIn = 15;             // years the nucleus runs before that
constexpr double kForeignBullsPerImport = 4.0; // nucleus bulls born per year, per import per year
constexpr int64_t kNucleusReference = 2'000'000;  // the nucleus is sized as for a file of this many records
constexpr int kForeignCowsPerBull = 5;         // nucleus cows born per nucleus bull
constexpr double kForeignET = 0.25;            // chance of a full sib of the animal born before
constexpr int kImportAgeMin = 3, kImportAgeMax = 8;  // age of imported bulls
constexpr double kOldBullKnown = 0.8;          // unlisted old foreign sires given by number
constexpr double kOldCowKnown = 0.3;           // unlisted old foreign dams given by number
constexpr int kDomesticHerdSize = 1500;        // records per domestic herd (mean)

constexpr int32_t kUnknown = -1;  // parent reference: unknown; <= -2: unlisted number -(r+2)
constexpr int kDaysPerYear = 365;

// --- random numbers (xoshiro256**, seeded by splitmix64) -------------------
class Rng {
 public:
  explicit Rng(uint64_t seed) {
    for (auto& v : s_) v = splitmix(seed);
  }
  uint64_t next() {
    const uint64_t result = rotl(s_[1] * 5, 7) * 9;
    const uint64_t t = s_[1] << 17;
    s_[2] ^= s_[0];
    s_[3] ^= s_[1];
    s_[1] ^= s_[2];
    s_[0] ^= s_[3];
    s_[2] ^= t;
    s_[3] = rotl(s_[3], 45);
    return result;
  }
  double uniform() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }
  // Uniform in [0, n) for n < 2^32.
  uint32_t below(uint64_t n) { return static_cast<uint32_t>(((next() >> 32) * n) >> 32); }
  int range(int lo, int hi) { return lo + static_cast<int>(below(static_cast<uint64_t>(hi - lo + 1))); }
  bool chance(double p) { return uniform() < p; }
  int geometric(double mean) {  // failures before a success, given mean
    const double p = 1.0 / (1.0 + mean);
    int k = 0;
    while (!chance(p) && k < 1000) ++k;
    return k;
  }
  double pareto(double alpha, double cap) { return std::min(cap, std::pow(1.0 - uniform(), -1.0 / alpha)); }
  template <std::size_t K>
  int pick(const std::array<double, K>& w) {
    double u = uniform() * std::accumulate(w.begin(), w.end(), 0.0);
    for (std::size_t i = 0; i < K; ++i) {
      if ((u -= w[i]) < 0) return static_cast<int>(i);
    }
    return static_cast<int>(K - 1);
  }

 private:
  static uint64_t rotl(uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }
  static uint64_t splitmix(uint64_t& x) {
    uint64_t z = (x += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
  }
  uint64_t s_[4];
};

// Items drawn with chances proportional to their weights.
class WeightedTable {
 public:
  void clear() {
    item_.clear();
    cum_.clear();
  }
  void add(int32_t item, double w) {
    if (!(w > 0)) return;
    item_.push_back(item);
    cum_.push_back((cum_.empty() ? 0.0 : cum_.back()) + w);
  }
  bool empty() const { return item_.empty(); }
  int32_t draw(Rng& rng) const {
    const double u = rng.uniform() * cum_.back();
    std::size_t k = static_cast<std::size_t>(std::upper_bound(cum_.begin(), cum_.end(), u) - cum_.begin());
    return item_[std::min(k, item_.size() - 1)];
  }

 private:
  std::vector<int32_t> item_;
  std::vector<double> cum_;
};

// --- animal numbers ----------------------------------------------------------
struct NumberFormat {
  int64_t country;   // three digits
  int digits;        // total digits
  int serial_digits; // herd digits = digits - 3 - serial_digits
  double share;      // share of the herds of the population
};

constexpr std::array<NumberFormat, 2> kDomesticFormats = {{{276, 15, 6, 0.75}, {756, 17, 7, 0.25}}};
constexpr std::array<NumberFormat, 4> kForeignFormats = {
    {{840, 19, 8, 0.45}, {124, 16, 6, 0.20}, {528, 17, 7, 0.20}, {250, 18, 7, 0.15}}};

int64_t pow10(int n) {
  int64_t p = 1;
  while (n-- > 0) p *= 10;
  return p;
}

// Herds of one population; numbers are country + herd + serial, the herd
// numbers distinct within a format, the serials counted up within a herd.
class HerdBook {
 public:
  template <std::size_t K>
  HerdBook(const std::array<NumberFormat, K>& formats, int64_t herds, Rng& rng) {
    herds = std::max<int64_t>(herds, 1);
    std::vector<int64_t> used(K, 0);
    for (int64_t h = 0; h < herds; ++h) {
      const std::size_t f = h < static_cast<int64_t>(K) ? static_cast<std::size_t>(h) : pick_format(formats, rng);
      const NumberFormat& nf = formats[f];
      const int64_t space = pow10(nf.digits - 3 - nf.serial_digits);
      const int64_t herd_no = (used[f]++ * 7919 + 104729) % space;  // 7919 is coprime to 10
      herd_base_.push_back(nf.country * pow10(nf.digits - 3) + herd_no * pow10(nf.serial_digits));
      serial_limit_.push_back(pow10(nf.serial_digits) - 1);
      serial_.push_back(0);
    }
  }
  int32_t herds() const { return static_cast<int32_t>(herd_base_.size()); }
  int64_t issue(int32_t herd) {
    for (std::size_t tries = 0; tries <= herd_base_.size(); ++tries) {
      if (serial_[herd] < serial_limit_[herd]) return herd_base_[herd] + ++serial_[herd];
      herd = (herd + 1) % herds();
    }
    std::fprintf(stderr, "generate_pedigree: out of animal numbers\n");
    std::exit(2);
  }

 private:
  template <std::size_t K>
  static std::size_t pick_format(const std::array<NumberFormat, K>& formats, Rng& rng) {
    std::array<double, K> w{};
    for (std::size_t i = 0; i < K; ++i) w[i] = formats[i].share;
    return static_cast<std::size_t>(rng.pick(w));
  }
  std::vector<int64_t> herd_base_, serial_limit_, serial_;
};

// --- the listed records --------------------------------------------------------
struct Records {
  std::vector<int64_t> number;
  std::vector<int32_t> sire, dam;  // indices of listed records, kUnknown, or unlisted
  std::vector<int32_t> day;        // birth date, days since the start of the earliest year
  std::vector<int32_t> tag;        // 2 * (domestic herd + 1) + male; herd -1 for foreign animals
  std::vector<int64_t> unlisted;   // numbers of the unlisted parents

  void reserve(std::size_t n) {
    number.reserve(n);
    sire.reserve(n);
    dam.reserve(n);
    day.reserve(n);
    tag.reserve(n);
  }
  int32_t add(int64_t num, int32_t s, int32_t d, int32_t birth_day, bool is_male, int32_t h) {
    number.push_back(num);
    sire.push_back(s);
    dam.push_back(d);
    day.push_back(birth_day);
    tag.push_back(2 * (h + 1) + (is_male ? 1 : 0));
    return static_cast<int32_t>(number.size() - 1);
  }
  int32_t add_unlisted(int64_t num) {
    unlisted.push_back(num);
    return -2 - static_cast<int32_t>(unlisted.size() - 1);
  }
  std::size_t size() const { return number.size(); }
};

struct Bull {
  int32_t id;          // index: listed record (domestic) or nucleus animal (foreign)
  int first, last;     // years of service
  double merit;
};

double service_weight(const Bull& b, int year) {
  if (year < b.first || year > b.last) return 0;
  return year == b.first ? b.merit * kTestUse : b.merit;
}

// --- the foreign nucleus ---------------------------------------------------------
struct Nucleus {
  int first_year = 0;
  std::vector<int32_t> sire, dam;  // nucleus indices or -1
  std::vector<int16_t> year;
  std::vector<uint8_t> male;
  std::vector<int32_t> bull_of;    // index into bulls, -1 for cows
  std::vector<Bull> bulls;
  std::vector<int32_t> cohort_begin, cohort_cows, cohort_end;  // per year: bulls, then cows
};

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
        n.bulls.push_back({static_cast<int32_t>(n.sire.size() - 1), y + 2, y + 2 + rng.range(kServiceMin, kServiceMax) - 1,
                           rng.pareto(kMeritAlpha, kMeritCap)});
      } else {
        n.bull_of.push_back(-1);
      }
    }
    if (cows_per_year == 0) n.cohort_cows.push_back(static_cast<int32_t>(n.sire.size()));
    n.cohort_end.push_back(static_cast<int32_t>(n.sire.size()));
  }
  return n;
}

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

int64_t new_bulls(int64_t births, Rng& rng) {
  if (births <= 0) return 0;
  const double x = static_cast<double>(births) * kNewBullsPerBirth;
  return std::max<int64_t>(1, static_cast<int64_t>(x) + (rng.chance(x - std::floor(x)) ? 1 : 0));
}

struct Generated {
  Records rec;
  int first_year = 0;        // earliest birth year (for the day numbers)
  int64_t foreign = 0;       // listed foreign records
  int64_t imported = 0;      // imported bulls
  int64_t founders = 0;      // domestic base population
  int64_t et_groups = 0;
  int64_t ai_bulls = 0;
};

Generated generate(int64_t n, uint64_t seed, bool unshared_unlisted) {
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
    const double x = static_cast<double>(new_bulls(est[y], rng)) * kImportShare;
    imports[y] = static_cast<int64_t>(x) + (rng.chance(x - std::floor(x)) ? 1 : 0);
    import_ref += static_cast<int64_t>(std::lround(static_cast<double>(new_bulls(est_ref[y], rng)) * kImportShare));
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
      const int64_t k = new_bulls(b0[y], rng);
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

  std::array<int32_t, kUnlistedRing> sire_ring{}, dam_ring{};
  int sire_ring_n = 0, dam_ring_n = 0;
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
      else if (u < unknown_sire + kUnlistedSire) s = unlisted_from_ring(sire_ring, sire_ring_n, kUnlistedSireReuse);
      else {
        if (u < unknown_sire + kUnlistedSire + kNaturalService) s = sample_sex(y - rng.range(1, 4), true);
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

// Birth order: records by birth date (stable, so creation order within a day).
std::vector<int32_t> birth_order(const Records& rec) {
  int32_t max_day = 0;
  for (int32_t d : rec.day) max_day = std::max(max_day, d);
  std::vector<int32_t> count(static_cast<std::size_t>(max_day) + 2, 0);
  for (int32_t d : rec.day) ++count[d + 1];
  for (std::size_t i = 1; i < count.size(); ++i) count[i] += count[i - 1];
  std::vector<int32_t> order(rec.size());
  for (std::size_t i = 0; i < rec.size(); ++i) order[count[rec.day[i]]++] = static_cast<int32_t>(i);
  return order;
}

// Selection sampling: a sorted random subset of m of 0..n-1, as flags.
std::vector<uint8_t> random_subset(std::size_t n, std::size_t m, Rng& rng) {
  std::vector<uint8_t> flag(n, 0);
  for (std::size_t i = 0; i < n && m > 0; ++i) {
    if (static_cast<double>(rng.uniform()) * static_cast<double>(n - i) < static_cast<double>(m)) {
      flag[i] = 1;
      --m;
    }
  }
  return flag;
}

template <typename T>
void shuffle(std::vector<T>& v, Rng& rng) {
  for (std::size_t i = v.size(); i > 1; --i) std::swap(v[i - 1], v[rng.below(i)]);
}

// --- output ---------------------------------------------------------------------
class Writer {
 public:
  explicit Writer(std::FILE* f) : f_(f), buf_(std::size_t{1} << 23) {}
  void line(int64_t a, int64_t s, int64_t d) {
    if (buf_.size() - pos_ < 80) flush();
    char* p = buf_.data() + pos_;
    char* const end = buf_.data() + buf_.size();
    p = std::to_chars(p, end, a).ptr;
    *p++ = ' ';
    p = std::to_chars(p, end, s).ptr;
    *p++ = ' ';
    p = std::to_chars(p, end, d).ptr;
    *p++ = '\n';
    pos_ = static_cast<std::size_t>(p - buf_.data());
  }
  void flush() {
    if (pos_ > 0 && std::fwrite(buf_.data(), 1, pos_, f_) != pos_) {
      std::perror("generate_pedigree: write");
      std::exit(2);
    }
    pos_ = 0;
  }

 private:
  std::FILE* f_;
  std::vector<char> buf_;
  std::size_t pos_ = 0;
};

int64_t parent_number(const Records& rec, int32_t r) {
  if (r == kUnknown) return 0;
  if (r >= 0) return rec.number[r];
  return rec.unlisted[static_cast<std::size_t>(-2 - r)];
}

// --loop-row: the record at file row `row` (or the first after it with
// offspring) gets its youngest listed descendant as its sire.  Descendants
// follow their ancestors in birth order, so one pass from the record on marks
// them all.
void plant_loop(Records& rec, const std::vector<int32_t>& birth, const std::vector<int32_t>& file, int64_t row) {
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
  rec.sire[r] = youngest;
  std::fprintf(stderr, "row %lld (%lld descendants) now by the animal of row %lld\n", static_cast<long long>(row),
               static_cast<long long>(count), static_cast<long long>(youngest_row));
}

// --- figures ----------------------------------------------------------------------
void print_stats(const Generated& g, const std::vector<int32_t>& birth, std::size_t sample, uint64_t seed) {
  const Records& rec = g.rec;
  const std::size_t n = rec.size();
  auto pct = [](int64_t x, double of) { return of > 0 ? 100.0 * static_cast<double>(x) / of : 0.0; };
  int64_t no_sire = 0, no_dam = 0, no_either = 0, unlisted_refs = 0;
  std::vector<int32_t> unlisted_uses(rec.unlisted.size(), 0);
  std::vector<int32_t> offspring(n, 0), daughters(n, 0);
  for (std::size_t i = 0; i < n; ++i) {
    const int32_t s = rec.sire[i], d = rec.dam[i];
    no_sire += s == kUnknown;
    no_dam += d == kUnknown;
    no_either += s == kUnknown || d == kUnknown;
    for (int32_t p : {s, d}) {
      if (p <= -2) {
        ++unlisted_refs;
        ++unlisted_uses[static_cast<std::size_t>(-2 - p)];
      }
    }
    if (s >= 0) {
      ++offspring[s];
      daughters[s] += (rec.tag[i] & 1) == 0;
    }
  }
  int64_t distinct = 0, shared = 0, shared_refs = 0, max_unlisted_use = 0;
  for (int32_t u : unlisted_uses) {
    if (u == 0) continue;
    ++distinct;
    if (u >= 2) {
      ++shared;
      shared_refs += u;
    }
    max_unlisted_use = std::max<int64_t>(max_unlisted_use, u);
  }
  std::vector<int32_t> top(n);  // the five most used sires first
  std::iota(top.begin(), top.end(), 0);
  const std::size_t tops = std::min<std::size_t>(5, n);
  std::partial_sort(top.begin(), top.begin() + static_cast<std::ptrdiff_t>(tops), top.end(),
                    [&](int32_t a, int32_t b) { return offspring[a] > offspring[b]; });
  top.resize(tops);

  std::vector<int16_t> gen(n, 0);
  int max_gen = 0;
  double sum_gen = 0;
  for (int32_t i : birth) {
    int gi = 0;
    if (rec.sire[i] >= 0) gi = std::max(gi, gen[rec.sire[i]] + 1);
    if (rec.dam[i] >= 0) gi = std::max(gi, gen[rec.dam[i]] + 1);
    gen[i] = static_cast<int16_t>(gi);
    max_gen = std::max(max_gen, gi);
    sum_gen += gi;
  }
  std::vector<int64_t> gen_count(static_cast<std::size_t>(max_gen) + 1, 0);
  for (int16_t x : gen) ++gen_count[x];

  // Ancestors of a random sample, by a walk with a visited mark.
  // With a sample as large as the file, every animal once: the exact mean.
  Rng rng(seed ^ 0x5a17e5a17e5a17e5ULL);
  const bool exact = sample >= n;
  sample = std::min(sample, n);
  std::vector<uint32_t> mark(n, 0);
  std::vector<int32_t> stack;
  double sum_anc = 0;
  int64_t max_anc = 0;
  for (std::size_t k = 0; k < sample; ++k) {
    const int32_t a = static_cast<int32_t>(exact ? k : rng.below(n));
    const uint32_t stamp = static_cast<uint32_t>(k + 1);
    int64_t count = 0;
    stack.assign({rec.sire[a], rec.dam[a]});
    while (!stack.empty()) {
      const int32_t p = stack.back();
      stack.pop_back();
      if (p < 0 || mark[p] == stamp) continue;
      mark[p] = stamp;
      ++count;
      stack.push_back(rec.sire[p]);
      stack.push_back(rec.dam[p]);
    }
    sum_anc += static_cast<double>(count);
    max_anc = std::max(max_anc, count);
  }

  const double nd = static_cast<double>(n);
  std::fprintf(stderr, "records                         %zu\n", n);
  std::fprintf(stderr, "  foreign (ancestors of imports) %lld, imported bulls %lld, base population %lld\n",
               static_cast<long long>(g.foreign), static_cast<long long>(g.imported), static_cast<long long>(g.founders));
  std::fprintf(stderr, "  AI bulls %lld, embryo-transfer groups %lld\n", static_cast<long long>(g.ai_bulls),
               static_cast<long long>(g.et_groups));
  std::fprintf(stderr, "unknown sire                    %lld (%.2f%%)\n", static_cast<long long>(no_sire), pct(no_sire, nd));
  std::fprintf(stderr, "unknown dam                     %lld (%.2f%%)\n", static_cast<long long>(no_dam), pct(no_dam, nd));
  std::fprintf(stderr, "unknown sire or dam             %lld (%.2f%%)\n", static_cast<long long>(no_either), pct(no_either, nd));
  std::fprintf(stderr, "references to unlisted parents  %lld (%.2f%% of %lld parent references)\n",
               static_cast<long long>(unlisted_refs), pct(unlisted_refs, 2 * nd), static_cast<long long>(2 * n));
  std::fprintf(stderr, "  distinct unlisted numbers %lld: %lld shared (%lld references, up to %lld), %lld used once\n",
               static_cast<long long>(distinct), static_cast<long long>(shared), static_cast<long long>(shared_refs),
               static_cast<long long>(max_unlisted_use), static_cast<long long>(distinct - shared));
  std::fprintf(stderr, "generations                     max %d, mean %.2f\n", max_gen, n ? sum_gen / nd : 0.0);
  std::fprintf(stderr, "  animals per generation:");
  for (std::size_t k = 0; k < gen_count.size(); ++k) std::fprintf(stderr, " %lld", static_cast<long long>(gen_count[k]));
  std::fprintf(stderr, "\n");
  const double mean_anc = sample ? sum_anc / static_cast<double>(sample) : 0.0;
  if (exact)
    std::fprintf(stderr, "mean ancestors per animal       %.1f (exact, all animals; largest %lld)\n", mean_anc,
                 static_cast<long long>(max_anc));
  else
    std::fprintf(stderr, "mean ancestors per animal       %.1f (estimated from a random sample of %zu animals; largest %lld)\n",
                 mean_anc, sample, static_cast<long long>(max_anc));
  if (n > 0) {
    std::fprintf(stderr, "most used sire                  %d offspring (%d daughters)\n", offspring[top[0]], daughters[top[0]]);
    std::fprintf(stderr, "  offspring of the five most used sires:");
    for (int32_t t : top) std::fprintf(stderr, " %d", offspring[t]);
    std::fprintf(stderr, "\n");
  }
}

[[noreturn]] void usage(const char* msg) {
  if (msg) std::fprintf(stderr, "generate_pedigree: %s\n", msg);
  std::fprintf(stderr,
               "usage: generate_pedigree --animals N --order birth|moved|reverse|random\n"
               "                         [--moved-fraction F] [--seed S] [--stats] [--sample K] [--out FILE]\n"
               "                         [--unshared-unlisted] [--loop-row R]\n");
  std::exit(msg ? 1 : 0);
}

template <typename T>
T parse_number(std::string_view s, const char* what) {
  T v{};
  const auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || p != s.data() + s.size()) usage((std::string("bad ") + what).c_str());
  return v;
}

}  // namespace

int main(int argc, char** argv) {
  int64_t animals = -1;
  std::string order = "birth", out;
  double moved_fraction = 0.01;
  uint64_t seed = 1;
  bool stats = false;
  bool unshared_unlisted = false;
  int64_t loop_row = 0;
  std::size_t sample = 2000;
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    auto value = [&]() -> std::string_view {
      if (i + 1 >= argc) usage((std::string("missing value after ") + std::string(a)).c_str());
      return argv[++i];
    };
    if (a == "--animals") animals = parse_number<int64_t>(value(), "--animals");
    else if (a == "--order") order = value();
    else if (a == "--moved-fraction") {
      const std::string v(value());
      char* end = nullptr;
      moved_fraction = std::strtod(v.c_str(), &end);
      if (end == v.c_str() || *end || !(moved_fraction >= 0 && moved_fraction <= 1)) usage("bad --moved-fraction");
    } else if (a == "--seed") seed = parse_number<uint64_t>(value(), "--seed");
    else if (a == "--sample") sample = parse_number<std::size_t>(value(), "--sample");
    else if (a == "--out") out = value();
    else if (a == "--stats") stats = true;
    else if (a == "--unshared-unlisted") unshared_unlisted = true;
    else if (a == "--loop-row") loop_row = parse_number<int64_t>(value(), "--loop-row");
    else if (a == "--help" || a == "-h") usage(nullptr);
    else usage((std::string("unknown argument ") + std::string(a)).c_str());
  }
  if (animals < 0) usage("--animals is required");
  if (animals > 1'000'000'000) usage("--animals is too large");
  if (order != "birth" && order != "moved" && order != "reverse" && order != "random") usage("bad --order");
  if (loop_row < 0 || loop_row > animals) usage("bad --loop-row");
  if (loop_row > 0 && stats) usage("--stats follows ancestors, which a loop makes endless: not with --loop-row");

  const auto t0 = std::chrono::steady_clock::now();
  Generated g = generate(animals, seed, unshared_unlisted);
  Records& rec = g.rec;
  const std::vector<int32_t> birth = birth_order(rec);

  Rng rng(seed ^ 0x0bde0bde0bde0bdeULL);
  std::vector<int32_t> file;
  if (order == "birth") {
    file = birth;
  } else if (order == "reverse") {
    file.assign(birth.rbegin(), birth.rend());
  } else if (order == "random") {
    file = birth;
    shuffle(file, rng);
  } else {
    const std::size_t n = birth.size();
    const std::size_t m = static_cast<std::size_t>(std::llround(moved_fraction * static_cast<double>(n)));
    const std::vector<uint8_t> moved = random_subset(n, m, rng);   // ranks in birth order
    const std::vector<uint8_t> place = random_subset(n, m, rng);   // places in the file
    std::vector<int32_t> movers, stay;
    movers.reserve(m);
    stay.reserve(n - m);
    for (std::size_t k = 0; k < n; ++k) (moved[k] ? movers : stay).push_back(birth[k]);
    shuffle(movers, rng);
    file.reserve(n);
    std::size_t mi = 0, si = 0;
    for (std::size_t k = 0; k < n; ++k) file.push_back(place[k] ? movers[mi++] : stay[si++]);
  }

  if (loop_row > 0) plant_loop(rec, birth, file, loop_row);

  std::FILE* f = stdout;
  if (!out.empty()) {
    f = std::fopen(out.c_str(), "wb");
    if (!f) {
      std::perror(out.c_str());
      return 2;
    }
  }
  {
    // In batches: the scattered loads of a batch are independent of each
    // other, so the processor overlaps their cache misses.
    Writer w(f);
    constexpr std::size_t kBatch = 512;
    std::array<int64_t, kBatch> a, s, d;
    std::array<int32_t, kBatch> si, di;
    for (std::size_t start = 0; start < file.size(); start += kBatch) {
      const std::size_t m = std::min(kBatch, file.size() - start);
      for (std::size_t k = 0; k < m; ++k) {
        const int32_t i = file[start + k];
        a[k] = rec.number[i];
        si[k] = rec.sire[i];
        di[k] = rec.dam[i];
      }
      for (std::size_t k = 0; k < m; ++k) {
        s[k] = parent_number(rec, si[k]);
        d[k] = parent_number(rec, di[k]);
      }
      for (std::size_t k = 0; k < m; ++k) w.line(a[k], s[k], d[k]);
    }
    w.flush();
  }
  if (std::fflush(f) != 0 || (f != stdout && std::fclose(f) != 0)) {
    std::perror("generate_pedigree: write");
    return 2;
  }
  const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  if (stats) {
    std::fprintf(stderr, "generated and written in %.2f s (seed %llu, order %s)\n", secs,
                 static_cast<unsigned long long>(seed), order.c_str());
    print_stats(g, birth, sample, seed);
  }
  return 0;
}
