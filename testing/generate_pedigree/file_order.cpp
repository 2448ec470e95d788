/*
 * Sorts the records by day of birth and then arranges that list for the file. Both steps pass
 * record indices only and leave the records themselves alone. The same seed repeats the same
 * arrangement, since the draws come from a generator of their own.
 */
#include "testing/generate_pedigree/file_order.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <utility>

#include "testing/generate_pedigree/random.hpp"

namespace pedigree_gen {

std::vector<int32_t> birth_order(const Records& rec) {
  int32_t max_day = 0;
  for (int32_t d : rec.day) max_day = std::max(max_day, d);
  // A counting sort: after the running sums, count[d] is the first place for day d. Days 2, 0, 2
  // give sums 0, 1, 1, 3 and the order 1, 0, 2. Days index the array, so none may be negative.
  std::vector<int32_t> count(static_cast<std::size_t>(max_day) + 2, 0);
  for (int32_t d : rec.day) ++count[d + 1];
  for (std::size_t i = 1; i < count.size(); ++i) count[i] += count[i - 1];
  std::vector<int32_t> order(rec.size());
  for (std::size_t i = 0; i < rec.size(); ++i) order[count[rec.day[i]]++] = static_cast<int32_t>(i);
  return order;
}

namespace {

// Selection sampling: a sorted random subset of m of 0..n-1, as flags.
std::vector<uint8_t> random_subset(std::size_t n, std::size_t m, Rng& rng) {
  std::vector<uint8_t> flag(n, 0);
  for (std::size_t i = 0; i < n && m > 0; ++i) {
    // Element i is taken with chance m / (n - i); once m equals the elements left, all are taken,
    // so exactly m flags are set.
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

}  // namespace

std::vector<int32_t> file_order(const std::vector<int32_t>& birth, std::string_view order, double moved_fraction,
                                uint64_t seed) {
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
    // Both subsets have m flags, so movers and stay run out exactly at the end of the merge.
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
  return file;
}

}  // namespace pedigree_gen
