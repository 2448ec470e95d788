// The rows a group reaches, listed from the bits of 64 groups at once,
// against a walk up the table; and the sweep over a list against each
// lane's own traversal, bit for bit, on every kernel.
#include "coefficients/listed_sweep.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <functional>
#include <set>
#include <vector>

#include "testing/coded_pedigree.hpp"

namespace {

// A table of `rows` rows (row 0 the unknown parent), each row's parents
// below it, within `window` rows when they are known.
std::vector<inb::LocalRecord> random_table(std::int32_t rows, std::int32_t window, std::uint64_t seed) {
  inb::testing::Random r(seed);
  std::vector<inb::LocalRecord> t(static_cast<std::size_t>(rows) + 1, inb::LocalRecord{0, 0, 0.0f, 0});
  for (std::int32_t i = 1; i <= rows; ++i) {
    std::int32_t p[2] = {0, 0};
    for (std::int32_t& q : p)
      if (r.below(10) != 0 && i > 1) q = i - 1 - static_cast<std::int32_t>(r.below(std::min(i - 1, window)));
    t[static_cast<std::size_t>(i)] = {std::max(p[0], p[1]), std::min(p[0], p[1]),
                                      0.25f + static_cast<float>(r.below(100)) / 128.0f, i};
  }
  return t;
}

// The rows reached from the start rows, in descending order.
std::vector<std::int32_t> walk(const std::vector<inb::LocalRecord>& t, const std::vector<std::int32_t>& start) {
  std::set<std::int32_t, std::greater<>> seen(start.begin(), start.end()), todo = seen;
  while (!todo.empty()) {
    const std::int32_t r = *todo.begin();
    todo.erase(todo.begin());
    for (const std::int32_t p : {t[static_cast<std::size_t>(r)].sire, t[static_cast<std::size_t>(r)].dam})
      if (p > 0 && seen.insert(p).second) todo.insert(p);
  }
  return {seen.begin(), seen.end()};
}

TEST(SweepList, ListsTheRowsEachGroupReaches) {
  struct Case {
    const char* what;
    std::int32_t rows, window;
    int groups, members;
  };
  const Case cases[] = {
      {"one group of one", 10, 3, 1, 1},
      {"64 groups over words of rows", 700, 40, 64, 16},
      {"a table of exactly 64 rows", 63, 63, 5, 3},
      {"far parents, 32 lanes", 5000, 5000, 64, 32},
      {"near parents, rows a word apart", 2000, 2, 40, 8},
  };
  inb::testing::Random r(9);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<inb::LocalRecord> t = random_table(c.rows, c.window, 5 + static_cast<std::uint64_t>(c.rows));
    inb::SweepList list;
    ASSERT_EQ(list.allocate(c.rows, 32), 0);
    // Distinct start rows for each group, from the top part of the table.
    std::vector<std::vector<std::int32_t>> starts(static_cast<std::size_t>(c.groups));
    std::vector<std::int32_t> rows, end;
    std::int32_t top = 0;
    for (auto& s : starts) {
      std::set<std::int32_t> chosen;
      while (static_cast<int>(chosen.size()) < std::min(c.members, c.rows))
        chosen.insert(c.rows - static_cast<std::int32_t>(r.below(static_cast<std::uint64_t>(std::min(c.rows, 200)))));
      s.assign(chosen.begin(), chosen.end());
      rows.insert(rows.end(), s.begin(), s.end());
      end.push_back(static_cast<std::int32_t>(rows.size()));
      top = std::max(top, s.back());
    }
    list.reach(t.data(), top, rows.data(), end.data(), c.groups);
    for (int g = 0; g < c.groups; ++g) {
      const std::vector<std::int32_t>& s = starts[static_cast<std::size_t>(g)];
      std::int32_t place[32];
      const std::int32_t count = list.list_reached(t.data(), g, s.data(), static_cast<int>(s.size()), place);
      const std::vector<std::int32_t> want = walk(t, s);
      ASSERT_EQ(count, static_cast<std::int32_t>(want.size())) << "group " << g;
      // Each place: its parents' places after it (the unknown parent's is
      // count), as the walk's rows say.
      for (std::int32_t q = 0; q < count; ++q) {
        const inb::LocalRecord& a = t[static_cast<std::size_t>(want[static_cast<std::size_t>(q)])];
        const inb::ListedRow& l = list.rows()[q];
        const auto place_of = [&](std::int32_t row) {
          return row == 0 ? count : static_cast<std::int32_t>(std::find(want.begin(), want.end(), row) - want.begin());
        };
        ASSERT_EQ(l.sire, place_of(a.sire)) << "group " << g << ", place " << q;
        ASSERT_EQ(l.dam, place_of(a.dam)) << "group " << g << ", place " << q;
        ASSERT_EQ(l.dvar, a.dvar);
      }
      for (std::size_t k = 0; k < s.size(); ++k)
        EXPECT_EQ(want[static_cast<std::size_t>(place[k])], s[k]) << "start row of lane " << k;
    }
  }
}

// Each lane's sum as its own traversal forms it: halves added to the
// weights down the list (in double precision, rounded when stored, or in
// single precision), weight^2 x dvar added in double, in order.
std::vector<double> one_by_one(const inb::SweepList& list, std::int32_t count, const std::int32_t* start, int members,
                               bool float_adds) {
  std::vector<double> sums;
  for (int k = 0; k < members; ++k) {
    std::vector<float> w(static_cast<std::size_t>(count) + 1, 0.0f);
    w[static_cast<std::size_t>(start[k])] = 1.0f;
    double sum = -1.0;
    for (std::int32_t q = 0; q < count; ++q) {
      const inb::ListedRow& l = list.rows()[q];
      const double wq = static_cast<double>(w[static_cast<std::size_t>(q)]);
      for (const std::int32_t p : {l.sire, l.dam}) {
        float& wp = w[static_cast<std::size_t>(p)];
        wp = float_adds ? wp + 0.5f * w[static_cast<std::size_t>(q)]
                        : static_cast<float>(static_cast<double>(wp) + 0.5 * wq);
      }
      sum = sum + wq * wq * static_cast<double>(l.dvar);
    }
    sums.push_back(sum);
  }
  return sums;
}

TEST(SweepList, EveryKernelSumsEachLaneAsItsOwnTraversal) {
  const std::vector<inb::LocalRecord> t = random_table(3000, 300, 77);
  inb::SweepList list;
  ASSERT_EQ(list.allocate(3000, 32), 0);
  std::vector<std::int32_t> start;
  for (std::int32_t k = 0; k < 32; ++k) start.push_back(3000 - 3 * k);
  std::sort(start.begin(), start.end());
  const std::int32_t end[1] = {32};
  list.reach(t.data(), start.back(), start.data(), end, 1);
  for (const int lanes : {8, 16, 32}) {
    std::int32_t place[32];
    const std::int32_t count = list.list_reached(t.data(), 0, start.data() + (32 - lanes), lanes, place);
    // list_reached lists for the group's 32 start rows; a sweep of fewer
    // lanes starts at some of them and visits rows that none of its lanes
    // reaches (+0 everywhere).
    for (const inb::SweepKernel k : {inb::SweepKernel::plain, inb::SweepKernel::avx2, inb::SweepKernel::avx512}) {
      if (!inb::kernel_available(k)) continue;
      for (const bool float_adds : {false, true}) {
        SCOPED_TRACE(std::string(inb::kernel_name(k)) + ", " + std::to_string(lanes) + " lanes" +
                     (float_adds ? ", single-precision adds" : ""));
        const std::vector<double> want = one_by_one(list, count, place, lanes, float_adds);
        double sum[32];
        inb::listed_sweep_function(k, lanes, float_adds)(list.rows(), count, list.weights(), place, lanes, sum);
        for (int m = 0; m < lanes; ++m)
          EXPECT_EQ(std::bit_cast<std::uint64_t>(sum[m]),
                    std::bit_cast<std::uint64_t>(want[static_cast<std::size_t>(m)]))
              << "lane " << m;
        for (std::int32_t q = 0; q <= count; ++q)
          for (int m = 0; m < lanes; ++m)
            ASSERT_EQ(list.weights()[static_cast<std::size_t>(q) * static_cast<std::size_t>(lanes) +
                                     static_cast<std::size_t>(m)],
                      0.0f)
                << "weights left behind";
      }
    }
  }
}

}  // namespace
