#include "support/sorting/qsort.hpp"
#include "support/sorting/qsort_deep.hpp"
#include "support/system/parallel.hpp"

#include <algorithm>
#include <bit>
#include <limits>
#include <new>
#include <optional>
#include <atomic>
#include <cstddef>
#include <cstdint>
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

// What the sort compares.  Whole keys: the value itself.  Packed rows: the
// high 32 bits of a non-negative value are the key and the low 32 bits ride
// along; a key below P is then a value below P * 2^32, so every comparison
// of the partition is made on whole values against the threshold that
// `threshold` gives, and only the probing for a differing key looks at the
// keys alone.  The exchanges are those of the keys with the low bits as
// their companion.
struct WholeKeys {
  static std::int64_t of(std::int64_t v) { return v; }
  // The dividing value for x and a differing value d: the larger key.
  static std::int64_t threshold(std::int64_t x, std::int64_t d) { return d > x ? d : x; }
};
struct HighKeys {
  static std::int64_t of(std::int64_t v) { return v >> 32; }
  static std::int64_t threshold(std::int64_t x, std::int64_t d) {
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(std::max(of(x), of(d))) << 32);
  }
};

// Threads that a large sort may start besides the calling one: the two parts
// of a split are independent, so a part of at least parallel_from rows may
// be sorted by a thread of its own while this one goes on with the other.
// The result is the same as with one thread.  Parts of a few thousand rows
// are worth handing over (a renumbering of a deep pedigree sorts a tail of
// that size many thousand times), and a thread is handed one only when it
// is free.
constexpr Index parallel_from = Index{1} << 11;

class Helpers {
 public:
  Helpers() : cores_(parallel::usable_threads()), free_(cores_ - 1) {}
  int cores() const { return cores_; }
  bool take() {
    int f = free_.load(std::memory_order_relaxed);
    while (f > 0)
      if (free_.compare_exchange_weak(f, f - 1, std::memory_order_relaxed)) return true;
    return false;
  }
  void give_back() { free_.fetch_add(1, std::memory_order_relaxed); }

 private:
  int cores_;
  std::atomic<int> free_;
};

// --- ranges that go deep -----------------------------------------------------
// Some orders of the keys make the dividing value split off only a row or two
// at a time, so that the partitions of one range would cost time in the
// square of its length.  A range that has gone that deep goes on with the
// same dividing values and the same exchanges, but its scans jump over
// whole blocks of keys by the smallest and largest key of each block, kept
// in a tree of blocks: a partition then costs about the number of its
// exchanges times the height of the tree, and the rows end exactly where the
// plain scans would leave them.

using DeepRange = sort_detail::DeepRange;

class KeyBlocks {
 public:
  static constexpr Index block = 64;

  // Reads only positions lo .. hi: other ranges may be sorted meanwhile.
  KeyBlocks(const std::int64_t* key, Index lo, Index hi) : key_(key), lo_(lo), hi_(hi) {
    const Index blocks = (hi - lo) / block + 1;
    leaves_ = std::bit_ceil(static_cast<std::size_t>(blocks));
    low_.assign(2 * leaves_, std::numeric_limits<std::int64_t>::max());
    high_.assign(2 * leaves_, std::numeric_limits<std::int64_t>::min());
    for (Index b = 0; b < blocks; ++b) summarise(b);
    for (std::size_t v = leaves_ - 1; v >= 1; --v) pull(v);
  }

  // After rows of the block holding position k were exchanged: its summary
  // anew, once per block and partition (blocks between the two scans are
  // never touched while a partition runs).
  void mark(Index k) { changed_.push_back((k - lo_) / block); }
  void refresh() {
    std::sort(changed_.begin(), changed_.end());
    changed_.erase(std::unique(changed_.begin(), changed_.end()), changed_.end());
    for (Index b : changed_) {
      summarise(b);
      for (std::size_t v = (leaves_ + static_cast<std::size_t>(b)) / 2; v >= 1; v /= 2) pull(v);
    }
    changed_.clear();
  }

  // The first position of from .. to whose key is at least p; to + 1 when none.
  Index first_at_least(Index from, Index to, std::int64_t p) const {
    return first_where(from, to, [p](std::int64_t k) { return k >= p; },
                       [p](std::int64_t, std::int64_t mx) { return mx >= p; });
  }
  // The last position of from .. to whose key is below p; from - 1 when none.
  Index last_below(Index from, Index to, std::int64_t p) const {
    return last_where(from, to, [p](std::int64_t k) { return k < p; },
                      [p](std::int64_t mn, std::int64_t) { return mn < p; });
  }
  // The last position of from .. to whose key differs from x; from - 1 when none.
  // (Scans see only blocks wholly inside from .. to by their summaries: the
  // blocks at both ends are read key by key.)
  // (Keys K of the values: the smallest and largest value of a block have
  // the key x only when every value between them has.)
  template <class K>
  Index last_differing(Index from, Index to, std::int64_t x) const {
    const std::int64_t xk = K::of(x);
    return last_where(from, to, [xk](std::int64_t k) { return K::of(k) != xk; },
                      [xk](std::int64_t mn, std::int64_t mx) { return K::of(mn) != xk || K::of(mx) != xk; });
  }

 private:
  void summarise(Index b) {
    const Index first = lo_ + b * block, last = std::min(hi_, first + block - 1);
    std::int64_t mn = key_[first], mx = key_[first];
    for (Index k = first + 1; k <= last; ++k) {
      mn = std::min(mn, key_[k]);
      mx = std::max(mx, key_[k]);
    }
    low_[leaves_ + static_cast<std::size_t>(b)] = mn;
    high_[leaves_ + static_cast<std::size_t>(b)] = mx;
  }
  void pull(std::size_t v) {
    low_[v] = std::min(low_[2 * v], low_[2 * v + 1]);
    high_[v] = std::max(high_[2 * v], high_[2 * v + 1]);
  }
  Index block_of(Index k) const { return (k - lo_) / block; }
  Index start_of(Index b) const { return lo_ + b * block; }

  // The first (last) block of b0 .. b1 whose summary passes, or -1.
  template <class Summary>
  Index descend_first(std::size_t v, Index nl, Index nr, Index b0, Index b1, const Summary& ok) const {
    if (nr < b0 || nl > b1 || !ok(low_[v], high_[v])) return -1;
    if (nl == nr) return nl;
    const Index mid = (nl + nr) / 2;
    const Index left = descend_first(2 * v, nl, mid, b0, b1, ok);
    return left >= 0 ? left : descend_first(2 * v + 1, mid + 1, nr, b0, b1, ok);
  }
  template <class Summary>
  Index descend_last(std::size_t v, Index nl, Index nr, Index b0, Index b1, const Summary& ok) const {
    if (nr < b0 || nl > b1 || !ok(low_[v], high_[v])) return -1;
    if (nl == nr) return nl;
    const Index mid = (nl + nr) / 2;
    const Index right = descend_last(2 * v + 1, mid + 1, nr, b0, b1, ok);
    return right >= 0 ? right : descend_last(2 * v, nl, mid, b0, b1, ok);
  }

  template <class Key, class Summary>
  Index first_where(Index from, Index to, const Key& hit, const Summary& ok) const {
    if (from > to) return to + 1;
    const Index bf = block_of(from), bt = block_of(to);
    const Index head_end = bf == bt ? to : start_of(bf) + block - 1;
    for (Index k = from; k <= head_end; ++k)
      if (hit(key_[k])) return k;
    if (bf == bt) return to + 1;
    if (bt - bf >= 2) {
      const Index b = descend_first(1, 0, static_cast<Index>(leaves_) - 1, bf + 1, bt - 1, ok);
      if (b >= 0)
        for (Index k = start_of(b);; ++k)
          if (hit(key_[k])) return k;
    }
    for (Index k = start_of(bt); k <= to; ++k)
      if (hit(key_[k])) return k;
    return to + 1;
  }
  template <class Key, class Summary>
  Index last_where(Index from, Index to, const Key& hit, const Summary& ok) const {
    if (from > to) return from - 1;
    const Index bf = block_of(from), bt = block_of(to);
    const Index tail_start = bf == bt ? from : start_of(bt);
    for (Index k = to; k >= tail_start; --k)
      if (hit(key_[k])) return k;
    if (bf == bt) return from - 1;
    if (bt - bf >= 2) {
      const Index b = descend_last(1, 0, static_cast<Index>(leaves_) - 1, bf + 1, bt - 1, ok);
      if (b >= 0)
        for (Index k = start_of(b) + block - 1;; --k)
          if (hit(key_[k])) return k;
    }
    for (Index k = start_of(bf) + block - 1; k >= from; --k)
      if (hit(key_[k])) return k;
    return from - 1;
  }

  const std::int64_t* key_;
  Index lo_, hi_;
  std::size_t leaves_ = 1;
  std::vector<std::int64_t> low_, high_;
  std::vector<Index> changed_;
};

// The partition of a large range by several threads, with the exchanges of
// the scans above: those pair the k-th key at or above p from the left with
// the k-th key below p from the right, for as many k as there are keys at or
// above p left of the split (the split is lo + the number of keys below p).
// Every pair is exchanged by one thread: the left side is cut into pieces,
// and the thread of a piece takes the keys below p from the right whose
// ranks follow those of the piece.  A thread reads only the rows that it
// exchanges and rows that no thread exchanges.  Returns the split.
template <class Rows>
Index partition_shared(Index lo, Index hi, std::int64_t* key, const Rows& rows, std::int64_t p, Index threads) {
  const auto t_count = static_cast<std::size_t>(std::max<Index>(threads, 1));
  auto in_threads = [&](auto&& work) {
    parallel::for_each_task(static_cast<int>(t_count), [&work](int t) { work(static_cast<std::size_t>(t)); });
  };
  auto piece = [&](Index from, Index to, std::size_t t) {  // piece t of from .. to
    const Index len = to - from + 1;
    return std::pair<Index, Index>{from + len * static_cast<Index>(t) / static_cast<Index>(t_count),
                                   from + len * static_cast<Index>(t + 1) / static_cast<Index>(t_count) - 1};
  };

  std::vector<Index> below(t_count);
  in_threads([&](std::size_t t) {
    const auto [a, b] = piece(lo, hi, t);
    Index c = 0;
    for (Index k = a; k <= b; ++k) c += key[k] < p;
    below[t] = c;
  });
  Index split = lo;
  for (Index c : below) split += c;

  // Left pieces go up from lo; right pieces go down from hi.
  std::vector<Index> high_left(t_count), low_right(t_count);
  in_threads([&](std::size_t t) {
    const auto [a, b] = piece(lo, split - 1, t);
    Index c = 0;
    for (Index k = a; k <= b; ++k) c += key[k] >= p;
    high_left[t] = c;
    const auto [ra, rb] = piece(split, hi, t_count - 1 - t);  // right piece t, counted from hi
    Index d = 0;
    for (Index k = ra; k <= rb; ++k) d += key[k] < p;
    low_right[t] = d;
  });
  // Where each left piece's partners start: the rank of its first key at
  // or above p, found among the keys below p from the right.
  std::vector<Index> start(t_count, -1);
  in_threads([&](std::size_t t) {
    Index rank = 0;
    for (std::size_t u = 0; u < t; ++u) rank += high_left[u];
    if (high_left[t] == 0) return;
    for (std::size_t u = 0; u < t_count; ++u) {
      if (rank >= low_right[u]) {
        rank -= low_right[u];
        continue;
      }
      const auto [ra, rb] = piece(split, hi, t_count - 1 - u);
      for (Index k = rb;; --k)
        if (key[k] < p && rank-- == 0) {
          start[t] = k;
          return;
        }
    }
  });
  in_threads([&](std::size_t t) {
    if (high_left[t] == 0) return;
    const auto [a, b] = piece(lo, split - 1, t);
    Index y = start[t];
    for (Index x = a; x <= b; ++x) {
      if (key[x] < p) continue;
      while (key[y] >= p) --y;
      std::swap(key[x], key[y]);
      rows.swap(x, y);
      --y;
    }
  });
  return split;
}

template <class K, class Rows>
void sort_range(Index lo, Index hi, std::int64_t* key, const Rows& rows, Helpers* helpers, int depth, int limit,
                const DeepRange& deep);

// The partition of lo .. hi by p (a key below p and a key at or above p
// both in the range), with exactly the exchanges of the scans: j up while
// key(j) < p, i down while key(i) >= p, exchange while j <= i.  Those pair
// the k-th key at or above p from the left with the k-th key below p from
// the right as long as the first stands left of the second.  Blocks of
// `block` keys are looked at from both ends without a branch on the keys
// (a scan's branch on random keys is mispredicted half the time): the
// positions of the keys that must go are noted, and noted positions of a
// left and a right block, being disjoint, are exchanged pair by pair in
// that order.  When less than a block is left between the blocks, the plain
// scans go on from the first key of each side not yet exchanged.  Returns the split j (lo + the keys below p).
template <class Rows>
Index partition_in_blocks(Index lo, Index hi, std::int64_t* key, const Rows& rows, std::int64_t p) {
  constexpr Index block = 64, small_block = 16;
  std::uint8_t left[block], right[block];
  Index l = lo, r = hi;  // the keys not yet looked at: l .. r
  Index left_base = 0, right_base = 0, left_at = 0, right_at = 0, left_count = 0, right_count = 0;
  // Blocks of 64 keys, then of 16 when fewer are left (the noted positions
  // of a larger block are used up first).
  for (Index size = block;;) {
    if ((left_count == 0 || right_count == 0) && r - l + 1 < size) {
      if (size == small_block) break;
      size = small_block;
      continue;
    }
    if (left_count == 0) {
      left_base = l;
      left_at = 0;
      for (Index t = 0; t < size; ++t) {
        left[left_count] = static_cast<std::uint8_t>(t);
        left_count += key[l + t] >= p;
      }
      l += size;
    }
    if (right_count == 0) {
      if (r - l + 1 < size) continue;
      right_base = r;
      right_at = 0;
      for (Index t = 0; t < size; ++t) {
        right[right_count] = static_cast<std::uint8_t>(t);
        right_count += key[r - t] < p;
      }
      r -= size;
    }
    const Index pairs = std::min(left_count, right_count);
    for (Index t = 0; t < pairs; ++t) {
      const Index x = left_base + left[left_at + t], y = right_base - right[right_at + t];
      std::swap(key[x], key[y]);
      rows.swap(x, y);
    }
    left_at += pairs;
    right_at += pairs;
    left_count -= pairs;
    right_count -= pairs;
  }
  // Every key at or above p met from the left has been exchanged but those
  // still noted, and the same from the right: the scans go on from there.
  Index j = left_count > 0 ? left_base + left[left_at] : l;
  Index i = right_count > 0 ? right_base - right[right_at] : r;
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
  return j;
}

// A deep range: the method's steps with the scans of KeyBlocks.  Ranges below
// deep.smallest rows go back to the plain scans (their blocks are not looked
// at again: every later scan lies in another part).
template <class K, class Rows>
void sort_deep(Index lo, Index hi, std::int64_t* key, const Rows& rows, KeyBlocks& blocks, const DeepRange& deep) {
  for (;;) {
    const Index n = hi - lo + 1;
    if (n < deep.smallest) {
      sort_range<K>(lo, hi, key, rows, nullptr, 0, std::numeric_limits<int>::max(), deep);
      return;
    }
    const std::int64_t x = key[lo];
    const Index m = n / 2;
    // The probes go lo+m, hi, lo+m-1, hi-1, ...: the first differing key of
    // each run, and whichever of the two the alternation meets first.
    const Index a = blocks.last_differing<K>(lo + 1, lo + m, x);
    const Index b = blocks.last_differing<K>(lo + m + 1, hi, x);
    const Index probe_a = a > lo ? 2 * (lo + m - a) : -1;
    const Index probe_b = b > lo + m ? 2 * (hi - b) + 1 : -1;
    Index differing = -1;
    if (probe_a >= 0 && (probe_b < 0 || probe_a < probe_b)) differing = a;
    else if (probe_b >= 0) differing = b;
    if (differing < 0) return;
    const std::int64_t p = K::threshold(x, key[differing]);

    // After an exchange at j < i the next scans stop inside j+1 .. i and
    // j .. i-1, whose inner blocks no exchange has touched yet.
    Index j = blocks.first_at_least(lo, hi, p);
    Index i = blocks.last_below(lo, hi, p);
    while (j <= i) {
      std::swap(key[j], key[i]);
      rows.swap(j, i);
      blocks.mark(j);
      blocks.mark(i);
      const Index j0 = j, i0 = i;
      j = blocks.first_at_least(j0 + 1, i0, p);
      i = blocks.last_below(j0, i0 - 1, p);
    }
    blocks.refresh();

    if (j - lo < hi - j + 1) {
      sort_deep<K>(lo, j - 1, key, rows, blocks, deep);
      lo = j;
    } else {
      sort_deep<K>(j, hi, key, rows, blocks, deep);
      hi = j - 1;
    }
  }
}

// Sorts lo .. hi on a thread of its own when one is to be had (joined when
// `started` goes), else here.
template <class K, class Rows>
void sort_part(Index lo, Index hi, std::int64_t* key, const Rows& rows, Helpers* helpers,
               parallel::Threads& started, int depth, int limit, const DeepRange& deep) {
  if (helpers && hi - lo + 1 >= parallel_from && helpers->take()) {
    if (started.start([=, &deep] {
          sort_range<K>(lo, hi, key, rows, helpers, depth, limit, deep);
          helpers->give_back();
        }))
      return;
    helpers->give_back();
  }
  sort_range<K>(lo, hi, key, rows, helpers, depth, limit, deep);
}

// Sorts key(lo .. hi) ascending, moving the rows of `rows` along.  Each range
// takes as dividing value the larger of its first key and the first differing
// key met when probing lo+m, hi, lo+m-1, hi-1, ... (m = half the length), and
// is split by the exchanges below into keys below that value and keys at or
// above it.  The two parts are disjoint, so the smaller is sorted first (by a
// nested call) and the larger one by the loop, which keeps the nesting depth
// below log2 of the length.  Only positions lo .. hi are touched.
template <class K, class Rows>
void sort_range(Index lo, Index hi, std::int64_t* key, const Rows& rows, Helpers* helpers, int depth, int limit,
                const DeepRange& deep) {
  parallel::Threads started;
  for (;; ++depth) {
    const Index n = hi - lo + 1;
    const std::int64_t x = key[lo];
    if (n < 2) return;
    if (depth > limit && n >= deep.smallest) {
      std::optional<KeyBlocks> blocks;
      try {
        blocks.emplace(key, lo, hi);
      } catch (const std::bad_alloc&) {
        limit = std::numeric_limits<int>::max();  // no room: the plain scans go on
      }
      if (blocks) {
        sort_deep<K>(lo, hi, key, rows, *blocks, deep);
        return;
      }
    }
    const Index m = n / 2;

    // Probe the run going down from lo+m (to lo+1) and the run going down
    // from hi (to lo+m+1) alternately; the first run is never the shorter.
    Index a = lo + m;
    Index b = hi;
    Index differing = -1;
    const std::int64_t xk = K::of(x);
    for (;;) {
      if (a == lo) break;
      if (K::of(key[a]) != xk) {
        differing = a;
        break;
      }
      --a;
      if (b == lo + m) break;
      if (K::of(key[b]) != xk) {
        differing = b;
        break;
      }
      --b;
    }
    if (differing < 0) return;  // every key of the range equals x
    const std::int64_t p = K::threshold(x, key[differing]);

    // The range holds a key below p and a key at or above p, so both scans
    // stop inside it.
    Index j = lo;
    const int share = helpers ? (helpers->cores() + (1 << std::min(depth, 30)) - 1) >> std::min(depth, 30) : 1;
    if (share >= 2 && n >= deep.shared_from) {
      j = partition_shared(lo, hi, key, rows, p, std::min<Index>(share, n / (deep.shared_from / 4)));
    } else {
      j = partition_in_blocks(lo, hi, key, rows, p);
    }

    if (j - lo < hi - j + 1) {
      sort_part<K>(lo, j - 1, key, rows, helpers, started, depth + 1, limit, deep);
      lo = j;
    } else {
      sort_part<K>(j, hi, key, rows, helpers, started, depth + 1, limit, deep);
      hi = j - 1;
    }
  }
}

// The whole sort: helper threads only for a range that can use them.
template <class Rows, class K = WholeKeys>
void sort_range(Index lo, Index hi, std::int64_t* key, const Rows& rows, const DeepRange& deep = {}) {
  const Index n = hi - lo + 1;
  const int limit = n < 2 ? 0 : 2 * static_cast<int>(std::bit_width(static_cast<std::size_t>(n))) + deep.slack;
  if (n < 2 * parallel_from) {
    sort_range<K>(lo, hi, key, rows, nullptr, 0, limit, deep);
    return;
  }
  Helpers helpers;
  sort_range<K>(lo, hi, key, rows, &helpers, 0, limit, deep);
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

void iqsort_high(std::int64_t lo, std::int64_t hi, std::span<std::int64_t> packed) {
  sort_range<Companions<>, HighKeys>(lo, hi, packed.data(), Companions<>{});
}

namespace sort_detail {

void iqsort_high(std::int64_t lo, std::int64_t hi, std::span<std::int64_t> packed, const DeepRange& deep) {
  sort_range<Companions<>, HighKeys>(lo, hi, packed.data(), Companions<>{}, deep);
}

void iqsort(std::int32_t lo, std::int32_t hi, std::span<std::int64_t> key, std::span<std::int64_t> comp,
            const DeepRange& deep) {
  sort_range(lo, hi, key.data(), Companions<std::int64_t>{{comp.data()}}, deep);
}

}  // namespace sort_detail

}  // namespace inb
