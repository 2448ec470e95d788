// Sorting rows where the order that results does not depend on the method:
// a least-significant-digit radix sort of signed 64-bit keys, and the scatter
// of rows by a permutation of their positions.
#include <algorithm>
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <utility>
#include <vector>

#include "pedigree/insort_steps.hpp"
#include "support/system/parallel.hpp"

namespace inb::prep {
namespace {

// The key as an unsigned value of the same order.
inline std::uint64_t ordered(std::int64_t v) { return static_cast<std::uint64_t>(v) ^ (std::uint64_t{1} << 63); }

void insertion_sort(std::int64_t* key, std::int64_t* comp, std::size_t n) {
  for (std::size_t i = 1; i < n; ++i) {
    const std::int64_t k = key[i], c = comp[i];
    std::size_t j = i;
    for (; j > 0 && key[j - 1] > k; --j) {
      key[j] = key[j - 1];
      comp[j] = comp[j - 1];
    }
    key[j] = k;
    comp[j] = c;
  }
}

}  // namespace

namespace {

// The radix sort of n rows k, c on one thread; kb, cb: scratch of n rows.
void sort_rows_here(std::int64_t* k, std::int64_t* c, std::size_t n, std::int64_t* kb, std::int64_t* cb) {
  if (n < 64) {
    insertion_sort(k, c, n);
    return;
  }

  constexpr int digits = 8;
  std::array<std::array<std::size_t, 256>, digits> count{};
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint64_t u = ordered(k[i]);
    for (int d = 0; d < digits; ++d) ++count[d][(u >> (8 * d)) & 0xFF];
  }

  std::int64_t* src_k = k;
  std::int64_t* src_c = c;
  std::int64_t* dst_k = kb;
  std::int64_t* dst_c = cb;
  for (int d = 0; d < digits; ++d) {
    const int shift = 8 * d;
    // A digit that all keys share moves nothing.
    if (count[d][(ordered(src_k[0]) >> shift) & 0xFF] == n) continue;
    std::array<std::size_t, 256> start;
    std::size_t sum = 0;
    for (int b = 0; b < 256; ++b) {
      start[b] = sum;
      sum += count[d][b];
    }
    for (std::size_t i = 0; i < n; ++i) {
      const std::size_t to = start[(ordered(src_k[i]) >> shift) & 0xFF]++;
      dst_k[to] = src_k[i];
      dst_c[to] = src_c[i];
    }
    std::swap(src_k, dst_k);
    std::swap(src_c, dst_c);
  }
  if (src_k != k) {
    std::copy_n(src_k, n, k);
    std::copy_n(src_c, n, c);
  }
}

// Rows from which the sort runs on several threads.
constexpr std::size_t shared_rows = std::size_t{1} << 18;
// Threads from which the rows are dealt into buckets first (below, on two
// or three, the bucket pass costs what the threads give; each digit of the
// radix sort is shared instead).
constexpr int bucket_threads = 4;

// The radix sort of sort_rows_here with each digit's pass shared by
// `pieces` threads: piece p of the rows in their current order counts its
// digits, and its rows of a digit go after those of the same digit in the
// pieces before it, so every pass stays stable and the result is the same.
void sort_rows_digits_shared(std::int64_t* k, std::int64_t* c, std::size_t n, std::int64_t* kb, std::int64_t* cb,
                             std::size_t pieces) {
  constexpr int digits = 8;
  auto piece = [&](std::size_t p) { return std::pair<std::size_t, std::size_t>{n * p / pieces, n * (p + 1) / pieces}; };
  // Which digits all keys share (those passes move nothing), from one count.
  std::vector<std::array<std::array<std::size_t, 256>, digits>> all(pieces);
  parallel::for_each_task(static_cast<int>(pieces), [&](int t) {
    const auto p = static_cast<std::size_t>(t);
    const auto [from, to] = piece(p);
    auto& count = all[p];
    for (auto& d : count) d.fill(0);
    for (std::size_t i = from; i < to; ++i) {
      const std::uint64_t u = ordered(k[i]);
      for (int d = 0; d < digits; ++d) ++count[static_cast<std::size_t>(d)][(u >> (8 * d)) & 0xFF];
    }
  });
  std::int64_t* src_k = k;
  std::int64_t* src_c = c;
  std::int64_t* dst_k = kb;
  std::int64_t* dst_c = cb;
  std::vector<std::array<std::size_t, 256>> next(pieces);
  for (int d = 0; d < digits; ++d) {
    const int shift = 8 * d;
    const std::size_t first_digit = (ordered(src_k[0]) >> shift) & 0xFF;
    std::size_t sharing = 0;
    for (const auto& count : all) sharing += count[static_cast<std::size_t>(d)][first_digit];
    if (sharing == n) continue;
    // The pieces' counts of this digit in the rows' current order (the
    // first pass's order is that of the count above).
    const bool counted = src_k == k && d == 0;
    parallel::for_each_task(static_cast<int>(pieces), [&](int t) {
      const auto p = static_cast<std::size_t>(t);
      if (counted) {
        next[p] = all[p][0];
        return;
      }
      const auto [from, to] = piece(p);
      next[p].fill(0);
      for (std::size_t i = from; i < to; ++i) ++next[p][(ordered(src_k[i]) >> shift) & 0xFF];
    });
    std::size_t sum = 0;
    for (std::size_t b = 0; b < 256; ++b)
      for (std::size_t p = 0; p < pieces; ++p) {
        const std::size_t rows = next[p][b];
        next[p][b] = sum;
        sum += rows;
      }
    parallel::for_each_task(static_cast<int>(pieces), [&](int t) {
      const auto p = static_cast<std::size_t>(t);
      const auto [from, to] = piece(p);
      std::array<std::size_t, 256>& start = next[p];
      for (std::size_t i = from; i < to; ++i) {
        const std::size_t j = start[(ordered(src_k[i]) >> shift) & 0xFF]++;
        dst_k[j] = src_k[i];
        dst_c[j] = src_c[i];
      }
    });
    std::swap(src_k, dst_k);
    std::swap(src_c, dst_c);
  }
  if (src_k != k) {
    parallel::for_each_task(static_cast<int>(pieces), [&](int t) {
      const auto [from, to] = piece(static_cast<std::size_t>(t));
      std::copy(src_k + from, src_k + to, k + from);
      std::copy(src_c + from, src_c + to, c + from);
    });
  }
}

// On several threads: the rows dealt into buckets of key ranges (the
// bounds taken from a sample of the keys), each thread's rows in their
// order, then the buckets sorted side by side.  Rows with equal keys land
// in one bucket in their order, so the sort stays stable.
void sort_rows_shared(std::int64_t* k, std::int64_t* c, std::size_t n, std::int64_t* kb, std::int64_t* cb) {
  const auto threads = static_cast<std::size_t>(parallel::usable_threads());
  const std::size_t buckets = std::min<std::size_t>(256, 16 * threads);
  constexpr std::size_t per_bound = 32;  // sampled keys per bucket
  std::vector<std::int64_t> sample(buckets * per_bound);
  for (std::size_t i = 0; i < sample.size(); ++i) sample[i] = k[i * (n - 1) / (sample.size() - 1)];
  std::sort(sample.begin(), sample.end());
  // bound(b) for b = 1 .. buckets-1; a row goes to the number of bounds at
  // or below its key (a tree of 256 leaves, the unused ones at the largest
  // key so that nothing reaches them).
  std::array<std::int64_t, 256> bound;
  bound.fill(std::numeric_limits<std::int64_t>::max());
  for (std::size_t b = 1; b < buckets; ++b) bound[b] = sample[b * per_bound];
  auto bucket_of = [&bound, buckets](std::int64_t v) {
    std::size_t b = 0;
    for (std::size_t step = 128; step >= 1; step /= 2) b += bound[b + step] <= v ? step : 0;
    return std::min(b, buckets - 1);  // the largest key passes the unused leaves too
  };
  const std::size_t pieces = threads;
  auto piece = [&](std::size_t p) { return std::pair<std::size_t, std::size_t>{n * p / pieces, n * (p + 1) / pieces}; };
  std::vector<std::size_t> at(pieces * buckets, 0);  // rows of piece p in bucket b, then where they go
  parallel::for_each_task(static_cast<int>(pieces), [&](int t) {
    const auto p = static_cast<std::size_t>(t);
    const auto [from, to] = piece(p);
    std::size_t* count = at.data() + p * buckets;
    for (std::size_t i = from; i < to; ++i) ++count[bucket_of(k[i])];
  });
  std::vector<std::size_t> start(buckets + 1, 0);
  std::size_t sum = 0;
  for (std::size_t b = 0; b < buckets; ++b) {
    start[b] = sum;
    for (std::size_t p = 0; p < pieces; ++p) {
      const std::size_t rows = at[p * buckets + b];
      at[p * buckets + b] = sum;
      sum += rows;
    }
  }
  start[buckets] = sum;
  parallel::for_each_task(static_cast<int>(pieces), [&](int t) {
    const auto p = static_cast<std::size_t>(t);
    const auto [from, to] = piece(p);
    std::size_t* next = at.data() + p * buckets;
    for (std::size_t i = from; i < to; ++i) {
      const std::size_t j = next[bucket_of(k[i])]++;
      kb[j] = k[i];
      cb[j] = c[i];
    }
  });
  // Each bucket sorted in the buffers (the rows' own place its scratch),
  // then put back.
  parallel::for_each_task(static_cast<int>(buckets), [&](int t) {
    const auto b = static_cast<std::size_t>(t);
    const std::size_t from = start[b], rows = start[b + 1] - from;
    if (rows == 0) return;
    sort_rows_here(kb + from, cb + from, rows, k + from, c + from);
    std::copy_n(kb + from, rows, k + from);
    std::copy_n(cb + from, rows, c + from);
  });
}

}  // namespace

void sort_rows(std::int64_t lo, std::int64_t hi, Column key, Column comp, Column key_buf, Column comp_buf) {
  if (hi - lo < 1) return;
  const auto n = static_cast<std::size_t>(hi - lo + 1);
  std::int64_t* k = key.data() + lo;
  std::int64_t* c = comp.data() + lo;
  if (std::is_sorted(k, k + n)) return;  // a file listed by animal number needs nothing
  const int threads = parallel::usable_threads();
  if (n >= shared_rows && threads >= bucket_threads)
    sort_rows_shared(k, c, n, key_buf.data() + lo, comp_buf.data() + lo);
  else if (n >= shared_rows && threads >= 2)
    sort_rows_digits_shared(k, c, n, key_buf.data() + lo, comp_buf.data() + lo, static_cast<std::size_t>(threads));
  else
    sort_rows_here(k, c, n, key_buf.data() + lo, comp_buf.data() + lo);
}

void order_by_permutation(std::int64_t lo, std::int64_t hi, Column perm, Column comp, Column buf) {
  // Each row goes to a place of its own, so the pieces never write to the
  // same element.
  std::atomic<bool> outside{false};
  in_pieces(lo, hi, [&](std::int64_t a, std::int64_t b) {
    for (std::int64_t k = a; k <= b; ++k) {
      const std::int64_t to = perm[k];
      if (to < lo || to > hi) {
        outside.store(true, std::memory_order_relaxed);
        continue;
      }
      buf[to] = comp[k];
    }
  });
  if (outside.load()) throw std::logic_error("order_by_permutation: not a permutation of the range");
  in_pieces(lo, hi, [&](std::int64_t a, std::int64_t b) {
    for (std::int64_t k = a; k <= b; ++k) {
      comp[k] = buf[k];
      perm[k] = k;
    }
  });
}

void in_pieces(std::int64_t lo, std::int64_t hi, const std::function<void(std::int64_t, std::int64_t)>& part) {
  parallel::in_pieces(lo, hi, 32768, part);
}

NumberIndex::NumberIndex(ConstColumn sorted, std::int32_t count) : sorted_(sorted), count_(count) {
  firsts_.resize(static_cast<std::size_t>((std::int64_t{count} + stretch - 1) / stretch));
  for (std::size_t g = 0; g < firsts_.size(); ++g) firsts_[g] = sorted[1 + static_cast<std::size_t>(stretch) * g];
  tops_.resize((firsts_.size() + stretch - 1) / stretch);
  for (std::size_t t = 0; t < tops_.size(); ++t) tops_[t] = firsts_[static_cast<std::size_t>(stretch) * t];
}

namespace {

constexpr std::size_t batch = 16;  // look-ups made side by side

// For each value k < m: the last element of the stretch from[k] (len[k]
// elements) that is at most v[k] (the first element when none is), or,
// with `below`, the last that is below it (the same for a value that is no
// element); the stretches are asked for from memory first.
template <bool below>
void in_stretches(const std::int64_t* v, std::size_t m, std::array<const std::int64_t*, batch>& from,
                  std::array<std::int64_t, batch>& len) {
  for (std::size_t k = 0; k < m; ++k)
    for (std::int64_t e = 0; e < len[k]; e += 8) __builtin_prefetch(from[k] + e);
  for (std::int64_t step = NumberIndex::stretch; step > 1; step /= 2)
    for (std::size_t k = 0; k < m; ++k) {
      const std::int64_t half = len[k] / 2;
      const bool right = len[k] > 1 && (below ? from[k][half] < v[k] : from[k][half] <= v[k]);
      from[k] = right ? from[k] + half : from[k];
      len[k] -= half;
    }
}

}  // namespace

void find_batch(const std::int64_t* values, std::size_t n, const NumberIndex& index, std::int32_t* found) {
  const std::int32_t count = index.count();
  const std::int64_t* const s = index.sorted().data();
  const std::int64_t* const firsts = index.firsts().data();
  const std::int64_t* const tops = index.tops().data();
  const auto groups = static_cast<std::int64_t>(index.firsts().size());
  const auto top_count = static_cast<std::int64_t>(index.tops().size());
  constexpr std::int64_t stretch = NumberIndex::stretch;
  for (std::size_t start = 0; start < n; start += batch) {
    const std::size_t m = std::min(batch, n - start);
    const std::int64_t* v = values + start;
    if (count == 0) {
      for (std::size_t k = 0; k < m; ++k) found[start + k] = 0;
      continue;
    }
    // The last top at most the value (the first when none is), all values
    // stepping through the same halvings.
    std::array<const std::int64_t*, batch> at;
    at.fill(tops);
    for (std::int64_t len = top_count; len > 1;) {
      const std::int64_t half = len / 2;
      for (std::size_t k = 0; k < m; ++k) at[k] = at[k][half] <= v[k] ? at[k] + half : at[k];
      len -= half;
    }
    // Then the last first number at most the value in that top's stretch,
    // then the lower bound in that first's stretch of numbers.
    std::array<std::int64_t, batch> len;
    for (std::size_t k = 0; k < m; ++k) {
      const std::int64_t t = at[k] - tops;
      at[k] = firsts + stretch * t;
      len[k] = std::min(stretch, groups - stretch * t);
    }
    in_stretches<false>(v, m, at, len);
    for (std::size_t k = 0; k < m; ++k) {
      const std::int64_t g = at[k] - firsts;
      at[k] = s + 1 + stretch * g;
      len[k] = std::min<std::int64_t>(stretch, count - stretch * g);
    }
    in_stretches<true>(v, m, at, len);
    for (std::size_t k = 0; k < m; ++k) {
      const std::int64_t* p = at[k] + (*at[k] < v[k] ? 1 : 0);
      const auto i = static_cast<std::int32_t>(p - s);
      found[start + k] = i <= count && *p == v[k] ? i : 0;
    }
  }
}

}  // namespace inb::prep
