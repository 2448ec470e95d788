#pragma once
// Coded pedigrees for the tests of the coefficient routines: parents always
// before their offspring, arrays indexed by code with element 0 and the slot
// n + 1 of a virtual offspring, as the run's work storage has them.
#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "testing/splitmix64.hpp"

namespace inb::testing {

struct CodedPedigree {
  std::int32_t n = 0;
  std::vector<std::int64_t> sire, dam;  // 0 .. n+1
  std::vector<float> dvar, fcoef;       // 0 .. n+1

  CodedPedigree() : CodedPedigree(0) {}
  explicit CodedPedigree(std::int32_t animals)
      : n(animals), sire(animals + 2u, 0), dam(animals + 2u, 0), dvar(animals + 2u, 0.0f), fcoef(animals + 2u, 0.0f) {}
};

// Animals 1 .. parents.size(), animal k with the sire and dam codes of
// parents[k-1].
inline CodedPedigree from_parents(const std::vector<std::pair<std::int64_t, std::int64_t>>& parents) {
  CodedPedigree p(static_cast<std::int32_t>(parents.size()));
  for (std::size_t k = 0; k < parents.size(); ++k) {
    p.sire[k + 1] = parents[k].first;
    p.dam[k + 1] = parents[k].second;
  }
  return p;
}

// Deterministic pseudo-random numbers (splitmix64), the same on every
// platform.
class Random {
 public:
  explicit Random(std::uint64_t seed) : state_(seed) {}
  std::uint64_t next() { return splitmix64(state_); }
  // 0 .. bound-1
  std::int64_t below(std::int64_t bound) {
    return static_cast<std::int64_t>(next() % static_cast<std::uint64_t>(bound));
  }
  bool chance(int percent) { return below(100) < percent; }

 private:
  std::uint64_t state_;
};

// A parent of animal i, taken from the `window` animals before it; 0 with
// the given chance.
inline std::int64_t earlier(Random& r, std::int64_t i, std::int64_t window, int unknown_percent) {
  if (i == 1 || r.chance(unknown_percent)) return 0;
  const std::int64_t span = std::min(window, i - 1);
  return i - 1 - r.below(span);
}

// Overlapping generations: each parent drawn from the animals not long
// before, either role unknown with the given chance.
inline CodedPedigree random_parents(std::int32_t n, std::int64_t window, int unknown_percent, std::uint64_t seed) {
  Random r(seed);
  CodedPedigree p(n);
  for (std::int64_t i = 1; i <= n; ++i) {
    p.sire[i] = earlier(r, i, window, unknown_percent);
    p.dam[i] = earlier(r, i, window, unknown_percent);
  }
  return p;
}

// Families of up to 12 consecutive full sibs, the two parents listed in
// either role, from a small stock of parents (many matings of relatives).
inline CodedPedigree full_sib_families(std::int32_t n, std::uint64_t seed) {
  Random r(seed);
  CodedPedigree p(n);
  std::int64_t i = 1;
  while (i <= n) {
    const std::int64_t s = earlier(r, i, 60, 5), d = earlier(r, i, 60, 5);
    for (std::int64_t size = 1 + r.below(12); size > 0 && i <= n; --size, ++i) {
      const bool swap = r.chance(50);
      p.sire[i] = swap ? d : s;
      p.dam[i] = swap ? s : d;
    }
  }
  return p;
}

// A line of animals each the offspring of the one before, the dam mostly
// unknown or a few steps back in the line, now and then far back or the
// sire itself: the weights of the line in a late animal shrink by a factor
// of about 1.2 a step and, still meeting along many paths, fall through the
// smallest single-precision values long before the line's start.
inline CodedPedigree deep_line(std::int32_t n, std::uint64_t seed) {
  Random r(seed);
  CodedPedigree p(n);
  for (std::int64_t i = 2; i <= n; ++i) {
    p.sire[i] = i - 1;
    const std::int64_t k = r.below(100);
    p.dam[i] = k < 50   ? 0
               : k < 85 ? std::max<std::int64_t>(1, i - 2 - r.below(3))
               : k < 95 ? 1 + r.below(i - 1)
                        : i - 1;
  }
  return p;
}

// The public pedigrees, read from INBREED_DATA_DIR or from the data folder
// beside the source tree.
inline std::string data_dir() {
  if (const char* dir = std::getenv("INBREED_DATA_DIR")) return dir;
  std::string source = __FILE__;  // .../testing/coded_pedigree.hpp
  return source.substr(0, source.rfind("/testing/")) + "/../shared/data";
}

// A pedigree file whose records stand after those of their parents, coded by
// record order (a parent number that is not an animal counts as unknown).
inline CodedPedigree read_in_birth_order(const std::string& relative_name) {
  const std::string name = data_dir() + "/" + relative_name;
  std::ifstream file(name);
  if (!file) throw std::runtime_error("cannot read " + name);
  std::vector<std::int64_t> rows;
  for (std::int64_t v; file >> v;) rows.push_back(v);
  std::map<std::int64_t, std::int64_t> code;  // 0 while not yet reached
  for (std::size_t r = 0; r + 2 < rows.size(); r += 3) code[rows[r]] = 0;
  std::vector<std::pair<std::int64_t, std::int64_t>> parents;
  auto code_of = [&](std::int64_t number) -> std::int64_t {
    const auto it = code.find(number);
    if (it == code.end()) return 0;
    if (it->second == 0) throw std::runtime_error(name + ": a record stands before its parent");
    return it->second;
  };
  for (std::size_t r = 0; r + 2 < rows.size(); r += 3) {
    parents.emplace_back(code_of(rows[r + 1]), code_of(rows[r + 2]));
    code[rows[r]] = static_cast<std::int64_t>(parents.size());
  }
  return from_parents(parents);
}

}  // namespace inb::testing
