// The one way of running work on several threads: every task runs exactly
// once whatever number of threads could be started, and a pass gives the same
// result when no thread at all can be had.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstdint>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

#include "support/sorting/qsort.hpp"
#include "support/system/parallel.hpp"

namespace {

using inb::parallel::fail_starts_after;

// The tests of the threaded passes run once more on pools of other sizes
// (ctest's unit_pool.* runs): INBREED_TEST_POOL=T gives every pass T usable
// threads; T/S also lets only S starts succeed in each test, the rest failing.
class StartsFailInEachTest : public ::testing::EmptyTestEventListener {
 public:
  explicit StartsFailInEachTest(int starts) : starts_(starts) {}
  void OnTestStart(const ::testing::TestInfo&) override { fail_starts_after(starts_); }
  void OnTestEnd(const ::testing::TestInfo&) override { fail_starts_after(-1); }

 private:
  int starts_;
};
[[maybe_unused]] const bool pool_of_the_run = [] {
  const char* pool = std::getenv("INBREED_TEST_POOL");
  if (pool == nullptr || *pool == 0) return false;
  const std::string text(pool);
  const auto slash = text.find('/');
  inb::parallel::pretend_cores(std::stoi(text.substr(0, slash)));
  if (slash != std::string::npos)
    ::testing::UnitTest::GetInstance()->listeners().Append(new StartsFailInEachTest(std::stoi(text.substr(slash + 1))));
  return true;
}();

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

// The threads of the pool serve pass after pass: a run starts no more of
// them than its busiest pass uses.
TEST(Parallel, ThreadsAreStartedOnceForManyPasses) {
  const int before = inb::parallel::pool_threads();
  std::atomic<int> runs{0};
  for (int pass = 0; pass < 300; ++pass)
    inb::parallel::for_each_task(4, [&](int) { runs.fetch_add(1, std::memory_order_relaxed); });
  EXPECT_EQ(runs.load(), 1200);
  EXPECT_LE(inb::parallel::pool_threads(), std::max(before, 3));
  EXPECT_LE(inb::parallel::pool_threads(), inb::parallel::most_threads - 1);
}

// Shares handed out within shares, more than the pool has threads for:
// each runs exactly once, on a thread of the pool, on the thread that could
// not hand it out, or on the joining thread when no thread had begun it.
TEST(Parallel, NestedSharesRunOnce) {
  constexpr int outer = 24, inner = 6;
  std::vector<std::atomic<int>> runs(outer * inner);
  for (int round = 0; round < 20; ++round) {
    for (auto& r : runs) r.store(0);
    inb::parallel::Threads threads;
    auto share = [&](int o) {
      inb::parallel::for_each_task(inner, [&, o](int i) { runs[static_cast<std::size_t>(o * inner + i)].fetch_add(1); });
    };
    std::vector<int> here;
    for (int o = 1; o < outer; ++o)
      if (!threads.start([&share, o] { share(o); })) here.push_back(o);
    share(0);
    for (int o : here) share(o);
    threads.join();
    for (std::size_t k = 0; k < runs.size(); ++k) ASSERT_EQ(runs[k].load(), 1) << "round " << round << ", share " << k;
  }
}

// Threads waiting for numbered events, most of them long enough to fall
// asleep: each wakes once its event is announced, and sees what was stored
// before the announcement.
TEST(Parallel, AWaitSleepsUntilItsEventIsAnnounced) {
  constexpr int events = 400, waiters = 6;
  std::vector<std::int64_t> value(events, 0);
  std::vector<std::uint8_t> ready(events, 0);
  inb::parallel::Wakeup wakeup;
  std::atomic<bool> given_up{false};
  std::atomic<int> wrong{0}, seen{0};
  auto is_ready = [&](int k) { return std::atomic_ref<std::uint8_t>(ready[static_cast<std::size_t>(k)]).load(std::memory_order_acquire) != 0; };
  std::vector<std::thread> threads;
  for (int t = 0; t < waiters; ++t)
    threads.emplace_back([&, t] {
      for (int k = t; k < events; k += 1 + t) {
        wakeup.wait(k, [&] { return is_ready(k) || given_up.load(); });
        if (!is_ready(k)) return;
        if (value[static_cast<std::size_t>(k)] != 1000 + k) wrong.fetch_add(1);
        seen.fetch_add(1);
      }
    });
  for (int k = 0; k < events; ++k) {
    if (k % 40 == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));  // past every spin
    value[static_cast<std::size_t>(k)] = 1000 + k;
    std::atomic_ref<std::uint8_t>(ready[static_cast<std::size_t>(k)]).store(1, std::memory_order_release);
    wakeup.notify(k);
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(wrong.load(), 0);
  int expected = 0;
  for (int t = 0; t < waiters; ++t)
    for (int k = t; k < events; k += 1 + t) ++expected;
  EXPECT_EQ(seen.load(), expected);

  // A change that every waiter looks at wakes them all.
  std::vector<std::thread> stuck;
  std::atomic<int> left{0};
  for (int t = 0; t < waiters; ++t)
    stuck.emplace_back([&, t] {
      wakeup.wait(events + t, [&] { return given_up.load(); });
      left.fetch_add(1);
    });
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  given_up.store(true);
  wakeup.notify_all();
  for (std::thread& t : stuck) t.join();
  EXPECT_EQ(left.load(), waiters);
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
