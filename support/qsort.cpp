#include "support/qsort.hpp"
#include "support/platform.hpp"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <system_error>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

namespace inb {

namespace {

using Index = std::ptrdiff_t;

// The companion arrays that move with the keys in one call; swap() exchanges
// their elements at two rows (the keys are exchanged by the sort itself).
template <class... T>
struct Companions {
  std::tuple<T*...> arrays;
  void swap(Index i, Index j) const {
    std::apply([=](T*... a) { (std::swap(a[i], a[j]), ...); }, arrays);
  }
};

// Sorts key(lo .. hi) ascending, moving the rows of `rows` along.  Each range
// takes as dividing value the larger of its first key and the first differing
// key met when probing lo+m, hi, lo+m-1, hi-1, ... (m = half the length), and
// is split by the exchanges below into keys below that value and keys at or
// above it.  The two parts are disjoint, so the smaller is sorted first (by a
// nested call) and the larger one by the loop, which keeps the nesting depth
// below log2 of the length.  Only positions lo .. hi are touched.
// Threads that a large sort may start besides the calling one: the two parts
// of a split are independent, so a part of at least parallel_from rows may
// be sorted by a thread of its own while this one goes on with the other.
// The result is the same as with one thread.
constexpr Index parallel_from = Index{1} << 16;

class Helpers {
 public:
  Helpers() : free_(static_cast<int>(std::clamp(platform::available_cores(), 1u, 16u)) - 1) {}
  bool take() {
    int f = free_.load(std::memory_order_relaxed);
    while (f > 0)
      if (free_.compare_exchange_weak(f, f - 1, std::memory_order_relaxed)) return true;
    return false;
  }
  void give_back() { free_.fetch_add(1, std::memory_order_relaxed); }

 private:
  std::atomic<int> free_;
};

template <class Rows>
void sort_range(Index lo, Index hi, std::int64_t* key, const Rows& rows, Helpers* helpers);

// Sorts lo .. hi on a thread of its own when one is to be had (joined when
// `started` goes), else here.
template <class Rows>
void sort_part(Index lo, Index hi, std::int64_t* key, const Rows& rows, Helpers* helpers,
               std::vector<std::jthread>& started) {
  if (helpers && hi - lo + 1 >= parallel_from && helpers->take()) {
    try {
      started.emplace_back([=] {
        sort_range(lo, hi, key, rows, helpers);
        helpers->give_back();
      });
      return;
    } catch (...) {
      helpers->give_back();
    }
  }
  sort_range(lo, hi, key, rows, helpers);
}

template <class Rows>
void sort_range(Index lo, Index hi, std::int64_t* key, const Rows& rows, Helpers* helpers) {
  std::vector<std::jthread> started;
  for (;;) {
    const Index n = hi - lo + 1;
    const std::int64_t x = key[lo];
    if (n < 2) return;
    const Index m = n / 2;

    // Probe the run going down from lo+m (to lo+1) and the run going down
    // from hi (to lo+m+1) alternately; the first run is never the shorter.
    Index a = lo + m;
    Index b = hi;
    Index differing = -1;
    for (;;) {
      if (a == lo) break;
      if (key[a] != x) {
        differing = a;
        break;
      }
      --a;
      if (b == lo + m) break;
      if (key[b] != x) {
        differing = b;
        break;
      }
      --b;
    }
    if (differing < 0) return;  // every key of the range equals x
    const std::int64_t p = key[differing] > x ? key[differing] : x;

    // The range holds a key below p and a key at or above p, so both scans
    // stop inside it.
    Index j = lo;
    Index i = hi;
    while (key[j] < p) ++j;
    while (key[i] >= p) --i;
    while (j <= i) {
      std::swap(key[j], key[i]);
      rows.swap(j, i);
      ++j;
      --i;
      while (key[j] < p) ++j;
      while (key[i] >= p) --i;
    }

    if (j - lo < hi - j + 1) {
      sort_part(lo, j - 1, key, rows, helpers, started);
      lo = j;
    } else {
      sort_part(j, hi, key, rows, helpers, started);
      hi = j - 1;
    }
  }
}

// The whole sort: helper threads only for a range that can use them.
template <class Rows>
void sort_range(Index lo, Index hi, std::int64_t* key, const Rows& rows) {
  if (hi - lo + 1 < 2 * parallel_from) {
    sort_range(lo, hi, key, rows, nullptr);
    return;
  }
  Helpers helpers;
  sort_range(lo, hi, key, rows, &helpers);
}

}  // namespace

void iqsort(std::int32_t lo, std::int32_t hi, std::int32_t sortmode, std::span<std::int64_t> key,
            std::span<std::int64_t> comp) {
  if (sortmode == 2)
    sort_range(lo, hi, key.data(), Companions<std::int64_t>{{comp.data()}});
  else
    sort_range(lo, hi, key.data(), Companions<>{});
}

void iqsort5(std::int32_t lo, std::int32_t hi, std::int32_t, std::span<std::int64_t> key,
             std::span<std::int64_t> comp1, std::span<std::int64_t> comp2, std::span<std::int64_t> comp3,
             std::span<std::int64_t> comp4) {
  sort_range(lo, hi, key.data(), Companions<std::int64_t, std::int64_t, std::int64_t, std::int64_t>{
                                       {comp1.data(), comp2.data(), comp3.data(), comp4.data()}});
}

void rqsort(std::int32_t lo, std::int32_t hi, std::int32_t sortmode, std::span<std::int64_t> key,
            std::span<std::int64_t> comp1, std::span<std::int64_t> comp2, std::span<float> rcomp) {
  if (sortmode == 1)
    sort_range(lo, hi, key.data(), Companions<float>{{rcomp.data()}});
  else
    sort_range(lo, hi, key.data(), Companions<std::int64_t, std::int64_t, float>{{comp1.data(), comp2.data(), rcomp.data()}});
}

}  // namespace inb
