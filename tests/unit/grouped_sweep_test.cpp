// The pending rows against an ordered set, on random entries and removals
// that cross the boundaries of its words and levels; the plain kernel there
// on every processor.
#include "coefficients/grouped_sweep.hpp"

#include <gtest/gtest.h>

#include <iterator>
#include <memory>
#include <set>

#include "coefficients/listed_sweep.hpp"
#include "testing/coded_pedigree.hpp"

namespace {

TEST(PendingRows, TakesTheLargestBelowAsAnOrderedSetWould) {
  constexpr std::int64_t most = inb::PendingRows::most_rows;
  struct Case {
    const char* what;
    std::int64_t lo, hi;  // rows entered are drawn from lo .. hi-1
    int inserts_per_take;
  };
  const Case cases[] = {
      {"the whole range, sparse", 1, most - 1, 1},
      {"the whole range, dense", 1, most - 1, 3},
      {"around a word of the middle level", 4096 - 100, 4096 + 100, 2},
      {"the last rows", most - 300, most - 1, 2},
      {"the first rows, row 0 included", 0, 200, 2},
  };
  auto set = std::make_unique<inb::PendingRows>();  // 33 KB: not on the stack
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    inb::testing::Random r(71);
    std::set<std::int64_t> expected;
    std::int64_t below = c.hi;  // every row entered stays below it
    for (int step = 0; step < 20000; ++step) {
      for (int k = 0; k < c.inserts_per_take && below > c.lo; ++k) {
        const std::int64_t row = c.lo + r.below(below - c.lo);
        set->insert(row);
        expected.insert(row);
      }
      const std::int64_t got = set->take_largest(below);
      const auto largest = expected.empty() ? expected.end() : std::prev(expected.end());
      const std::int64_t want = largest == expected.end() ? 0 : *largest;
      ASSERT_EQ(got, want) << "step " << step << ", below " << below;
      if (largest != expected.end()) expected.erase(largest);
      if (want != 0) below = want;  // the sweep goes on below the row taken
      if (below <= c.lo + 1 || expected.empty()) below = c.hi;
    }
    while (set->take_largest(c.hi) != 0) {
    }
  }
}

TEST(SweepKernel, PlainIsAlwaysThere) {
  EXPECT_TRUE(inb::kernel_available(inb::SweepKernel::plain));
  EXPECT_TRUE(inb::kernel_available(inb::best_kernel()));
  for (const int lanes : {8, 16, 32})
    for (const bool float_adds : {false, true})
      EXPECT_NE(inb::listed_sweep_function(inb::SweepKernel::plain, lanes, float_adds), nullptr);
}

}  // namespace
