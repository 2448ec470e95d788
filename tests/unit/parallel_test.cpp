// The one way of running work on several threads: every task runs exactly
// once whatever number of threads could be started, and a pass gives the same
// result when no thread at all can be had.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <random>
#include <set>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "support/parallel.hpp"
#include "support/qsort.hpp"

namespace {

using inb::parallel::fail_starts_after;

// Restores normal starts when a test ends, passed or not.
struct StartsFailAfter {
  explicit StartsFailAfter(int starts) { fail_starts_after(starts); }
  ~StartsFailAfter() { fail_starts_after(-1); }
};

TEST(Parallel, EveryTaskRunsOnceWhateverThreadsStart) {
  for (int count : {0, 1, 2, 7, 40}) {
    for (int starts : {-1, 0, 1, 3}) {
      StartsFailAfter hook(starts);
      std::vector<std::atomic<int>> runs(static_cast<std::size_t>(count));
      std::mutex m;
      std::set<std::thread::id> ids;
      inb::parallel::for_each_task(count, [&](int t) {
        runs[static_cast<std::size_t>(t)].fetch_add(1);
        std::lock_guard lock(m);
        ids.insert(std::this_thread::get_id());
      });
      for (int t = 0; t < count; ++t) {
        EXPECT_EQ(runs[static_cast<std::size_t>(t)].load(), 1) << count << " tasks, task " << t;
      }
      if (starts >= 0 && count > 0) {
        EXPECT_LE(ids.size(), static_cast<std::size_t>(starts + 1)) << count << " tasks, " << starts << " starts";
      }
      if (count > 0) {
        EXPECT_TRUE(ids.count(std::this_thread::get_id())) << "task 0 runs on the calling thread";
      }
    }
  }
}

TEST(Parallel, PiecesCoverTheRangeOnceInOrder) {
  for (auto [lo, hi, smallest] : std::vector<std::tuple<std::int64_t, std::int64_t, std::int64_t>>{
           {1, 0, 10}, {1, 1, 10}, {5, 104, 10}, {1, 1000000, 1000}, {-3, 999, 1}}) {
    for (int starts : {-1, 0, 2}) {
      StartsFailAfter hook(starts);
      std::mutex m;
      std::vector<std::pair<std::int64_t, std::int64_t>> pieces;
      inb::parallel::in_pieces(lo, hi, smallest, [&](std::int64_t a, std::int64_t b) {
        std::lock_guard lock(m);
        pieces.emplace_back(a, b);
      });
      std::sort(pieces.begin(), pieces.end());
      std::int64_t next = lo;
      for (auto [a, b] : pieces) {
        EXPECT_EQ(a, next) << lo << ".." << hi;
        EXPECT_LE(a, b) << lo << ".." << hi;
        EXPECT_GE(b - a + 1, std::min<std::int64_t>(smallest, hi - lo + 1)) << lo << ".." << hi;
        next = b + 1;
      }
      EXPECT_EQ(next, hi < lo ? lo : hi + 1) << lo << ".." << hi;
      EXPECT_LE(pieces.size(), static_cast<std::size_t>(inb::parallel::most_threads));
    }
  }
}

// A large sort divides its work among threads; when none can be started, or
// only some, the rows end exactly where they end with all of them.
TEST(Parallel, ASortGivesTheSameRowsWhenThreadsCannotStart) {
  std::mt19937_64 rng(20261220);
  const std::int32_t n = 400000;
  std::vector<std::int64_t> keys(n + 1), rows(n + 1);
  for (std::int32_t i = 1; i <= n; ++i) keys[static_cast<std::size_t>(i)] = static_cast<std::int64_t>(rng() % 5000);
  for (std::int32_t i = 1; i <= n; ++i) rows[static_cast<std::size_t>(i)] = i;
  auto sorted = [&](int starts) {
    StartsFailAfter hook(starts);
    std::vector<std::int64_t> k = keys, r = rows;
    inb::iqsort(1, n, 2, k, r);
    return std::pair(k, r);
  };
  const auto all = sorted(-1);
  EXPECT_TRUE(std::is_sorted(all.first.begin() + 1, all.first.end()));
  for (int starts : {0, 1, 2}) {
    EXPECT_EQ(sorted(starts), all) << starts << " threads could start";
  }
}

}  // namespace
