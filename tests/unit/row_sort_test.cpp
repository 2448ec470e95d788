// The fast sorts of the preparation, where the order that results must not
// depend on the method: every key order, the full signed range and repeats.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

#include "testing/coded_pedigree.hpp"
#include "pedigree/insort_steps.hpp"

namespace {

using std::int64_t;
using Column = std::vector<int64_t>;

TEST(RowSort, SortsRowsByKeyKeepingEqualKeysInOrder) {
  constexpr int64_t lo_key = std::numeric_limits<int64_t>::min(), hi_key = std::numeric_limits<int64_t>::max();
  inb::testing::Random r(5);
  // 300,000 rows and more are sorted on several threads.
  for (int64_t n : {0, 1, 2, 5, 63, 64, 65, 1000, 5000, 300000}) {
    for (int kind = 0; kind < 5; ++kind) {
      Column key(n + 3, 99), comp(n + 3, 98);
      for (int64_t i = 1; i <= n; ++i) {
        switch (kind) {
          case 0: key[i] = static_cast<int64_t>(r.next()); break;                 // full range
          case 1: key[i] = r.below(7) - 3; break;                                  // many repeats
          case 2: key[i] = i % 2 ? i : n + i; break;                               // odd then even
          case 3: key[i] = r.chance(50) ? lo_key + r.below(3) : hi_key - r.below(3); break;
          case 4: key[i] = (int64_t{1} << 32) * r.below(3) + r.below(2); break;  // low and high halves
        }
        comp[i] = i;
      }
      std::vector<std::pair<int64_t, int64_t>> expected;
      for (int64_t i = 1; i <= n; ++i) expected.emplace_back(key[i], comp[i]);
      std::stable_sort(expected.begin(), expected.end(),
                       [](const auto& a, const auto& b) { return a.first < b.first; });
      Column kb(n + 3, 0), cb(n + 3, 0);
      inb::prep::sort_rows(1, n, key, comp, kb, cb);
      for (int64_t i = 1; i <= n; ++i) {
        ASSERT_EQ(key[i], expected[i - 1].first) << n << " " << kind << " " << i;
        ASSERT_EQ(comp[i], expected[i - 1].second) << n << " " << kind << " " << i;
      }
      // Nothing outside the range is touched.
      EXPECT_EQ(key[0], 99);
      EXPECT_EQ(key[n + 1], 99);
      EXPECT_EQ(comp[n + 2], 98);
    }
  }
}

// The batched look-up against a plain binary search of the sorted numbers:
// numbers present, between, below and above them, for every short length
// and batches cut at any place.
TEST(RowSort, FindBatchAsBinarySearch) {
  for (std::int32_t count : {0, 1, 2, 3, 4, 7, 16, 17, 33, 63, 64, 65, 100, 128, 129, 1000}) {
    Column sorted(static_cast<std::size_t>(count) + 1, 0);
    for (std::int32_t k = 1; k <= count; ++k) sorted[k] = 10 * k - 500;  // negative numbers too
    std::vector<int64_t> values;
    for (int64_t v = -520; v <= 10 * count - 480; ++v) values.push_back(v);
    values.push_back(std::numeric_limits<int64_t>::min());
    values.push_back(std::numeric_limits<int64_t>::max());
    for (std::size_t n : {values.size(), std::size_t{0}, std::size_t{1}, std::size_t{15}, std::size_t{17}}) {
      std::vector<std::int32_t> found(n + 1, -7);
      inb::prep::find_batch(values.data(), n, inb::prep::NumberIndex(sorted, count), found.data());
      for (std::size_t k = 0; k < n; ++k) {
        const int64_t v = values[k];
        const std::int32_t want = v > -500 - 10 && v <= 10 * count - 500 && (v + 500) % 10 == 0 ? static_cast<std::int32_t>((v + 500) / 10) : 0;
        ASSERT_EQ(found[k], want) << "count " << count << ", value " << v;
      }
      EXPECT_EQ(found[n], -7) << "written past the batch";
    }
  }
  // Long lists, with every 64th and every 4096th number beside them: each
  // number and the values next to it.
  for (std::int32_t count : {4095, 4096, 4097, 300000}) {
    Column sorted(static_cast<std::size_t>(count) + 2, 0);
    for (std::int32_t k = 1; k <= count; ++k) sorted[k] = 3 * int64_t{k} * k;
    std::vector<int64_t> values;
    for (std::int32_t k = 1; k <= count; ++k)
      for (int64_t d : {-1, 0, 1}) values.push_back(sorted[k] + d);
    values.push_back(std::numeric_limits<int64_t>::max());
    std::vector<std::int32_t> found(values.size(), -7);
    inb::prep::find_batch(values.data(), values.size(), inb::prep::NumberIndex(sorted, count), found.data());
    for (std::size_t k = 0; k < values.size(); ++k) {
      const int64_t v = values[k];
      const auto at = std::lower_bound(sorted.begin() + 1, sorted.begin() + 1 + count, v) - sorted.begin();
      const std::int32_t want = at <= count && sorted[static_cast<std::size_t>(at)] == v ? static_cast<std::int32_t>(at) : 0;
      ASSERT_EQ(found[k], want) << "count " << count << ", value " << v;
    }
  }
}

// Every row of a large range is handed to exactly one piece.
TEST(RowSort, PiecesCoverTheRangeOnce) {
  for (int64_t n : {0, 1, 1000, 32768, 65537, 1000003}) {
    std::vector<std::uint8_t> seen(static_cast<std::size_t>(n) + 10, 0);
    inb::prep::in_pieces(5, n + 4, [&](int64_t a, int64_t b) {
      for (int64_t i = a; i <= b; ++i) ++seen[static_cast<std::size_t>(i)];
    });
    for (int64_t i = 0; i < n + 10; ++i)
      ASSERT_EQ(seen[static_cast<std::size_t>(i)], i >= 5 && i <= n + 4 ? 1 : 0) << "n " << n << ", row " << i;
  }
}

TEST(RowSort, OrderByPermutation) {
  Column perm = {0, 3, 1, 4, 2}, comp = {7, 30, 10, 40, 20}, buf(5, 0);
  inb::prep::order_by_permutation(1, 4, perm, comp, buf);
  EXPECT_EQ(comp, (Column{7, 10, 20, 30, 40}));
  EXPECT_EQ(perm, (Column{0, 1, 2, 3, 4}));
}

}  // namespace
