/*
 * Supplies the random draws of the simulation. Every draw advances the one state of its Rng, so
 * results depend on the seed and on the order of calls. WeightedTable keeps running sums of
 * weights and finds an item by binary search with one uniform number.
 */
#pragma once
// Random numbers of the generator (xoshiro256**, seeded by splitmix64) and
// draws of items by weight.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <numeric>
#include <vector>

#include "testing/splitmix64.hpp"

namespace pedigree_gen {

// xoshiro256**, its state seeded by splitmix64.
class Rng {
 public:
  explicit Rng(uint64_t seed) {
    for (auto& v : s_) v = inb::testing::splitmix64(seed);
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
  // The top 53 bits fill a double's precision, giving values from 0 up to but excluding 1.
  double uniform() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }
  // Uniform in [0, n) for n < 2^32.
  uint32_t below(uint64_t n) { return static_cast<uint32_t>(((next() >> 32) * n) >> 32); }
  // Both ends are included: range(3, 8) adds 0 to 5 to 3. It needs hi >= lo.
  int range(int lo, int hi) { return lo + static_cast<int>(below(static_cast<uint64_t>(hi - lo + 1))); }
  bool chance(double p) { return uniform() < p; }
  int geometric(double mean) {  // failures before a success, given mean
    // A mean of 2 gives p = 1/3, hence (1 - p) / p = 2 expected failures.
    const double p = 1.0 / (1.0 + mean);
    int k = 0;
    while (!chance(p) && k < 1000) ++k;
    return k;
  }
  // Inverts the Pareto law with minimum 1. Using 1 - uniform() keeps the base above zero.
  double pareto(double alpha, double cap) { return std::min(cap, std::pow(1.0 - uniform(), -1.0 / alpha)); }
  template <std::size_t K>
  int pick(const std::array<double, K>& w) {
    // Scaling by the sum means the weights need not add up to 1.
    double u = uniform() * std::accumulate(w.begin(), w.end(), 0.0);
    for (std::size_t i = 0; i < K; ++i) {
      if ((u -= w[i]) < 0) return static_cast<int>(i);
    }
    return static_cast<int>(K - 1);
  }

 private:
  static uint64_t rotl(uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }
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
    // Rejects zero, negative and NaN weights, so the sums never decrease.
    if (!(w > 0)) return;
    item_.push_back(item);
    cum_.push_back((cum_.empty() ? 0.0 : cum_.back()) + w);
  }
  bool empty() const { return item_.empty(); }
  // The table must not be empty. With weights 1 and 3 the sums are 1 and 4: u below 1 takes the
  // first item, the rest the second. The min covers u rounding up to the total.
  int32_t draw(Rng& rng) const {
    const double u = rng.uniform() * cum_.back();
    std::size_t k = static_cast<std::size_t>(std::upper_bound(cum_.begin(), cum_.end(), u) - cum_.begin());
    return item_[std::min(k, item_.size() - 1)];
  }

 private:
  std::vector<int32_t> item_;
  std::vector<double> cum_;
};

}  // namespace pedigree_gen
