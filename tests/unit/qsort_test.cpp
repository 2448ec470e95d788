// The partition-exchange sorts must leave rows with equal keys in exactly the
// order of the method (the duplicate report and the renumbering depend on it),
// so they are checked against a plain recursive transcription of the method,
// with the step rule of the probing written out, on arrays full of repeats.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "support/sorting/ifind.hpp"
#include "support/sorting/qsort.hpp"
#include "support/sorting/qsort_deep.hpp"

namespace {

using std::int64_t;
using Keys = std::vector<int64_t>;
constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
constexpr int64_t kMax = std::numeric_limits<int64_t>::max();

// One key array and every companion a routine may be given; row i is
// element i of each.
struct Rows {
  Keys key, c1, c2, c3, c4;
  std::vector<float> r;
};

// The method, recursion and all.  `swap_rows` exchanges the companions that
// the call moves.
void reference_sort(int64_t lo, int64_t hi, Keys& key, const std::function<void(int64_t, int64_t)>& swap_rows) {
  const int64_t n = hi - lo + 1;
  const int64_t m = n / 2;
  const int64_t x = key[lo];
  const int64_t s = n % 2 == 0 ? m - 1 : m;
  int64_t h = lo + m;
  int64_t found = -1;
  for (int64_t k = 1; k <= n - 1; ++k) {
    if (key[h] != x) {
      found = h;
      break;
    }
    h += k % 2 == 1 ? s : m;
    if (h > hi) h -= n;
  }
  if (found < 0) return;
  const int64_t p = std::max(x, key[found]);
  int64_t j = lo, i = hi;
  while (key[j] < p) ++j;
  while (key[i] >= p) --i;
  while (j <= i) {
    std::swap(key[j], key[i]);
    swap_rows(j, i);
    ++j;
    --i;
    while (key[j] < p) ++j;
    while (key[i] >= p) --i;
  }
  reference_sort(lo, j - 1, key, swap_rows);
  reference_sort(j, hi, key, swap_rows);
}

// A routine with a sortmode, and the companions that it must move.
struct Call {
  std::string name;
  std::function<void(Rows&, std::int32_t lo, std::int32_t hi)> sort;
  std::function<void(Rows&, int64_t, int64_t)> swap_moved;
};

template <class T>
void sw(std::vector<T>& v, int64_t i, int64_t j) {
  std::swap(v[i], v[j]);
}

const std::vector<Call>& all_calls() {
  static const std::vector<Call> calls = {
      {"iqsort mode 2", [](Rows& t, int lo, int hi) { inb::iqsort(lo, hi, 2, t.key, t.c1); },
       [](Rows& t, int64_t i, int64_t j) { sw(t.c1, i, j); }},
      {"iqsort mode 1", [](Rows& t, int lo, int hi) { inb::iqsort(lo, hi, 1, t.key, t.c1); },
       [](Rows&, int64_t, int64_t) {}},
      {"iqsort mode 0", [](Rows& t, int lo, int hi) { inb::iqsort(lo, hi, 0, t.key, t.c1); },
       [](Rows&, int64_t, int64_t) {}},
      {"iqsort5 mode 5", [](Rows& t, int lo, int hi) { inb::iqsort5(lo, hi, 5, t.key, t.c1, t.c2, t.c3, t.c4); },
       [](Rows& t, int64_t i, int64_t j) { sw(t.c1, i, j); sw(t.c2, i, j); sw(t.c3, i, j); sw(t.c4, i, j); }},
      {"iqsort5 mode 1", [](Rows& t, int lo, int hi) { inb::iqsort5(lo, hi, 1, t.key, t.c1, t.c2, t.c3, t.c4); },
       [](Rows& t, int64_t i, int64_t j) { sw(t.c1, i, j); sw(t.c2, i, j); sw(t.c3, i, j); sw(t.c4, i, j); }},
      {"rqsort mode 1", [](Rows& t, int lo, int hi) { inb::rqsort(lo, hi, 1, t.key, t.c1, t.c2, t.r); },
       [](Rows& t, int64_t i, int64_t j) { sw(t.r, i, j); }},
      {"rqsort mode 3", [](Rows& t, int lo, int hi) { inb::rqsort(lo, hi, 3, t.key, t.c1, t.c2, t.r); },
       [](Rows& t, int64_t i, int64_t j) { sw(t.c1, i, j); sw(t.c2, i, j); sw(t.r, i, j); }},
      {"rqsort mode 2", [](Rows& t, int lo, int hi) { inb::rqsort(lo, hi, 2, t.key, t.c1, t.c2, t.r); },
       [](Rows& t, int64_t i, int64_t j) { sw(t.c1, i, j); sw(t.c2, i, j); sw(t.r, i, j); }},
  };
  return calls;
}

// Rows 0 .. size-1 with the given keys, and companions that tell every row
// apart.
Rows make_rows(const Keys& keys) {
  Rows t;
  t.key = keys;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    const auto v = static_cast<int64_t>(i);
    t.c1.push_back(100 + v);
    t.c2.push_back(-200 - v);
    t.c3.push_back(300 * v);
    t.c4.push_back(v ^ 0x5555);
    t.r.push_back(0.25f * static_cast<float>(v) - 7.0f);
  }
  return t;
}

void expect_same_rows(const Rows& got, const Rows& want, const std::string& what) {
  EXPECT_EQ(got.key, want.key) << what;
  EXPECT_EQ(got.c1, want.c1) << what;
  EXPECT_EQ(got.c2, want.c2) << what;
  EXPECT_EQ(got.c3, want.c3) << what;
  EXPECT_EQ(got.c4, want.c4) << what;
  EXPECT_EQ(got.r, want.r) << what;
}

// Sorts lo .. hi of `keys` with every routine and mode, and compares every
// array, element by element, with the method's own result.
void check_against_reference(const Keys& keys, std::int32_t lo, std::int32_t hi, const std::string& what) {
  for (const Call& call : all_calls()) {
    Rows got = make_rows(keys), want = make_rows(keys);
    call.sort(got, lo, hi);
    reference_sort(lo, hi, want.key, [&](int64_t i, int64_t j) { call.swap_moved(want, i, j); });
    ASSERT_TRUE(std::is_sorted(want.key.begin() + lo, want.key.begin() + hi + 1)) << what;
    expect_same_rows(got, want, call.name + ", " + what);
  }
}

TEST(Qsort, EqualKeysEndInTheOrderOfTheMethod) {
  struct Case {
    Keys key, comp, want_key, want_comp;
  };
  // Row 0 is outside every range.
  const std::vector<Case> cases = {
      // x = 2, the probe meets 2 at row 3 and 1 at row 4; rows 1 and 4 change places.
      {{0, 2, 1, 2, 1}, {0, 10, 20, 30, 40}, {0, 1, 1, 2, 2}, {0, 40, 20, 30, 10}},
      {{0, 5, 3}, {0, 1, 2}, {0, 3, 5}, {0, 2, 1}},
      // The probe goes from row 3 to row 5; one exchange, then rows 2 .. 5 are equal.
      {{0, 7, 7, 7, 7, 3}, {0, 1, 2, 3, 4, 5}, {0, 3, 7, 7, 7, 7}, {0, 5, 2, 3, 4, 1}},
      {{0, 4, 4, 4, 4}, {0, 1, 2, 3, 4}, {0, 4, 4, 4, 4}, {0, 1, 2, 3, 4}},
      {{0, 9}, {0, 1}, {0, 9}, {0, 1}},
  };
  for (const Case& c : cases) {
    Keys key = c.key, comp = c.comp;
    const auto hi = static_cast<std::int32_t>(key.size() - 1);
    inb::iqsort(1, hi, 2, key, comp);
    EXPECT_EQ(key, c.want_key);
    EXPECT_EQ(comp, c.want_comp);
    check_against_reference(c.key, 1, hi, "hand-worked case");
  }
}

TEST(Qsort, OnlyTheArraysOfTheModeMove) {
  Rows t = make_rows({0, 30, 10, 20});
  const Rows before = t;
  inb::iqsort(1, 3, 1, t.key, t.c1);
  EXPECT_EQ(t.key, (Keys{0, 10, 20, 30}));
  EXPECT_EQ(t.c1, before.c1);

  t = before;
  inb::rqsort(1, 3, 1, t.key, t.c1, t.c2, t.r);
  EXPECT_EQ(t.key, (Keys{0, 10, 20, 30}));
  EXPECT_EQ(t.r, (std::vector<float>{before.r[0], before.r[2], before.r[3], before.r[1]}));
  EXPECT_EQ(t.c1, before.c1);
  EXPECT_EQ(t.c2, before.c2);
}

TEST(Qsort, EmptyAndOneRowRangesChangeNothing) {
  // The key at lo is the last element: an empty range may read it, nothing beyond.
  for (const Keys& keys : {Keys{5, 4}, Keys{5, 4, 3, 2}}) {
    const auto lo = static_cast<std::int32_t>(keys.size() - 1);
    check_against_reference(keys, lo, lo - 1, "empty range");
    check_against_reference(keys, lo, lo, "one row");
    for (const Call& call : all_calls()) {
      Rows t = make_rows(keys);
      const Rows before = t;
      call.sort(t, lo, lo - 1);
      expect_same_rows(t, before, call.name);
    }
  }
}

TEST(Qsort, FullSignedRange) {
  const int64_t high32 = int64_t{1} << 32;
  // Each pair differs only in its low 32 bits, with the sign bit of the low
  // half set in one of them.
  const Keys keys = {0,
                     high32 + 0x80000000LL,
                     kMax,
                     -1,
                     high32 + 0x7fffffffLL,
                     kMin,
                     0,
                     -high32,
                     kMin + 1,
                     1,
                     -high32 + 0x80000000LL,
                     kMax - 1,
                     high32};
  Keys key = keys, comp(keys.size());
  for (std::size_t i = 0; i < comp.size(); ++i) comp[i] = static_cast<int64_t>(i);
  const auto hi = static_cast<std::int32_t>(keys.size() - 1);
  inb::iqsort(1, hi, 2, key, comp);
  EXPECT_EQ(key, (Keys{0, kMin, kMin + 1, -high32, -high32 + 0x80000000LL, -1, 0, 1, high32,
                       high32 + 0x7fffffffLL, high32 + 0x80000000LL, kMax - 1, kMax}));
  EXPECT_EQ(comp, (Keys{0, 5, 8, 7, 10, 3, 6, 9, 12, 4, 1, 11, 2}));
}

// Keys drawn from a pool of `distinct` values spread over the whole signed
// range (its ends and neighbours in the low 32 bits included), so that most
// ranges are full of repeats.
Keys pool_keys(std::size_t size, std::size_t distinct, std::mt19937_64& rng) {
  Keys pool = {kMin, kMax, 0, -1, (int64_t{3} << 32) + 0x80000000LL, (int64_t{3} << 32) + 0x7fffffffLL};
  while (pool.size() < distinct) pool.push_back(static_cast<int64_t>(rng()));
  pool.resize(distinct);
  std::shuffle(pool.begin(), pool.end(), rng);
  Keys keys(size);
  for (int64_t& k : keys) k = pool[rng() % distinct];
  return keys;
}

TEST(Qsort, RepeatedKeysAgainstTheMethod) {
  std::mt19937_64 rng(20240611);
  for (std::size_t n : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 16, 31, 100, 257, 1000}) {
    for (std::size_t distinct : {1, 2, 3, 5, 17, 1000}) {
      for (int trial = 0; trial < 3; ++trial) {
        const std::string what = "n " + std::to_string(n) + ", " + std::to_string(distinct) + " distinct";
        // The range alone (plus row 0), and the range in the middle of a
        // larger array whose other rows must stay as they are.
        Keys alone = pool_keys(n + 1, distinct, rng);
        if (n == 0) alone.push_back(alone[0]);  // the key at lo of the empty range
        check_against_reference(alone, 1, static_cast<std::int32_t>(n), what);
        const Keys inside = pool_keys(n + 12, distinct, rng);
        check_against_reference(inside, 7, static_cast<std::int32_t>(n + 6), what + ", rows 7 on");
      }
    }
  }
}

// Ranges large enough that their parts are sorted by several threads: the
// rows must still end where the method alone leaves them.
TEST(Qsort, LargeRangesAgainstTheMethod) {
  std::mt19937_64 rng(20261220);
  for (std::size_t distinct : {3, 200000}) {
    const std::size_t n = 300000;
    const std::string what = "n " + std::to_string(n) + ", " + std::to_string(distinct) + " distinct";
    const Keys inside = pool_keys(n + 12, distinct, rng);
    check_against_reference(inside, 7, static_cast<std::int32_t>(n + 6), what + ", rows 7 on");
  }
}

TEST(Qsort, OrdersThatDefeatTheDividingValue) {
  // Descending keys, and odd keys ascending before even keys ascending.
  Keys down = {0}, odd_even = {0};
  for (int64_t k = 600; k >= 1; --k) down.push_back(k);
  for (int64_t k = 1; k <= 600; k += 2) odd_even.push_back(k);
  for (int64_t k = 2; k <= 600; k += 2) odd_even.push_back(k);
  check_against_reference(down, 1, 600, "descending");
  check_against_reference(odd_even, 1, 600, "odd then even");
}

// Keys on which the dividing value splits off one or two rows at a time: the
// method is run on rows whose keys are decided only when it first looks at
// them.  The first row of each range and the one at lo+m get the largest keys
// not yet given (so the dividing value is the largest key of the range); rows
// never looked at get small keys afterwards.  Then `pairs` pairs of rows are
// given one key each, which leaves the order nearly as hard.
Keys keys_against_the_method(int64_t n, int64_t pairs) {
  constexpr int64_t open = -1;
  std::vector<int64_t> given(n + 1, open), row(n + 1);
  for (int64_t i = 0; i <= n; ++i) row[i] = i;
  int64_t next = 10 * n + 10;
  auto key_of = [&](int64_t pos) { return given[row[pos]] == open ? int64_t{0} : given[row[pos]]; };
  std::function<void(int64_t, int64_t)> run = [&](int64_t lo, int64_t hi) {
    while (hi - lo + 1 >= 2) {
      const int64_t len = hi - lo + 1, m = len / 2;
      for (int64_t pos : {lo, lo + m})
        if (given[row[pos]] == open) given[row[pos]] = next--;
      const int64_t p = std::max(key_of(lo), key_of(lo + m));
      int64_t j = lo, i = hi;
      while (key_of(j) < p) ++j;
      while (key_of(i) >= p) --i;
      while (j <= i) {
        std::swap(row[j], row[i]);
        ++j;
        --i;
        while (key_of(j) < p) ++j;
        while (key_of(i) >= p) --i;
      }
      run(j, hi);
      hi = j - 1;
    }
  };
  run(1, n);
  Keys keys(n + 1, 0);
  int64_t small = 1;
  for (int64_t r = 1; r <= n; ++r) keys[r] = given[r] != open ? given[r] : small++;
  for (int64_t t = 0; t < pairs && 7 * t + 4 <= n; ++t) keys[7 * t + 4] = keys[7 * t + 1];
  return keys;
}

// A range that goes deep is sorted with scans over blocks of keys: the rows
// must still end exactly where the method leaves them.  Small limits make
// ranges of a few thousand rows deep from the start or after a few partitions.
TEST(Qsort, DeepRangesAgainstTheMethod) {
  std::mt19937_64 rng(20261221);
  struct Input {
    std::string name;
    Keys keys;
  };
  std::vector<Input> inputs;
  inputs.push_back({"against the method", keys_against_the_method(3000, 0)});
  inputs.push_back({"against the method, with shared keys", keys_against_the_method(3000, 400)});
  Keys down = {0}, odd_even = {0}, few = {0};
  for (int64_t k = 2500; k >= 1; --k) down.push_back(k);
  for (int64_t k = 1; k <= 2500; k += 2) odd_even.push_back(k);
  for (int64_t k = 2; k <= 2500; k += 2) odd_even.push_back(k);
  for (int64_t k = 1; k <= 2500; ++k) few.push_back(k % 700 == 0 ? k : 5);
  inputs.push_back({"descending", down});
  inputs.push_back({"odd then even", odd_even});
  inputs.push_back({"nearly all equal", few});
  inputs.push_back({"3 distinct", pool_keys(2600, 3, rng)});
  inputs.push_back({"100 distinct", pool_keys(2600, 100, rng)});
  inputs.push_back({"2000 distinct", pool_keys(2600, 2000, rng)});

  const std::vector<inb::sort_detail::DeepRange> limits = {{2, -1000}, {8, -1000}, {130, 0}, {700, -4}};
  for (const Input& in : inputs) {
    const auto hi = static_cast<std::int32_t>(in.keys.size() - 1);
    Rows want = make_rows(in.keys);
    reference_sort(1, hi, want.key, [&](int64_t i, int64_t j) { sw(want.c1, i, j); });
    for (const inb::sort_detail::DeepRange& deep : limits) {
      Rows got = make_rows(in.keys);
      inb::sort_detail::iqsort(1, hi, got.key, got.c1, deep);
      const std::string what = in.name + ", deep from " + std::to_string(deep.smallest) + " rows, slack " +
                               std::to_string(deep.slack);
      EXPECT_EQ(got.key, want.key) << what;
      EXPECT_EQ(got.c1, want.c1) << what;
    }
  }
}

// Large ranges partitioned by several threads (here from 4,096 rows on): the
// same exchanges, so the rows end where the method leaves them.
TEST(Qsort, SharedPartitionsAgainstTheMethod) {
  std::mt19937_64 rng(20261222);
  for (std::size_t distinct : {2, 3, 200, 250000}) {
    const Keys keys = pool_keys(250001, distinct, rng);
    Rows want = make_rows(keys);
    reference_sort(1, 250000, want.key, [&](int64_t i, int64_t j) { sw(want.c1, i, j); });
    Rows got = make_rows(keys);
    inb::sort_detail::iqsort(1, 250000, got.key, got.c1, {4096, 16, 4096});
    EXPECT_EQ(got.key, want.key) << distinct << " distinct";
    EXPECT_EQ(got.c1, want.c1) << distinct << " distinct";
  }
}

// Rows packed into one value (the key in the high 32 bits, a companion in the
// low 32): the same exchanges as the method on the keys with the companions,
// on the plain scans, deep ranges and shared partitions, in ranges that start
// anywhere.
TEST(Qsort, PackedRowsAgainstTheMethod) {
  std::mt19937_64 rng(20270103);
  struct Input {
    std::string name;
    Keys keys;  // 0 .. 2^31 - 1, from row 1 on
  };
  std::vector<Input> inputs;
  auto in_range = [](Keys keys) {
    for (int64_t& k : keys) k = static_cast<int64_t>(static_cast<std::uint64_t>(k) % 0x80000000ULL);
    return keys;
  };
  inputs.push_back({"against the method, with shared keys", keys_against_the_method(3000, 400)});
  for (std::size_t distinct : {1, 2, 3, 100, 2000})
    inputs.push_back({std::to_string(distinct) + " distinct", in_range(pool_keys(2601, distinct, rng))});
  Keys high = {0, 0x7fffffff, 0x7fffffff, 0x7ffffffe, 0, 1, 0x7fffffff, 0};
  inputs.push_back({"the largest keys", high});
  for (std::size_t distinct : {2, 200, 250000})
    inputs.push_back({std::to_string(distinct) + " distinct of 250,000", in_range(pool_keys(250001, distinct, rng))});

  const std::vector<inb::sort_detail::DeepRange> limits = {{}, {8, -1000}, {700, -4}, {4096, 16, 4096}};
  for (const Input& in : inputs) {
    const auto hi = static_cast<int64_t>(in.keys.size() - 1);
    for (int64_t lo : {int64_t{1}, std::min<int64_t>(hi, 5)}) {
      Keys key = in.keys, comp(in.keys.size());
      for (std::size_t i = 0; i < comp.size(); ++i) comp[i] = static_cast<int64_t>((i * 2654435761u) & 0xffffffffu);
      Keys packed(key.size());
      for (std::size_t i = 0; i < key.size(); ++i)
        packed[i] = static_cast<int64_t>(static_cast<std::uint64_t>(key[i]) << 32 | static_cast<std::uint64_t>(comp[i]));
      reference_sort(lo, hi, key, [&](int64_t i, int64_t j) { sw(comp, i, j); });
      for (const inb::sort_detail::DeepRange& deep : limits) {
        Keys got = packed;
        if (&deep == &limits.front())
          inb::iqsort_high(lo, hi, got);
        else
          inb::sort_detail::iqsort_high(lo, hi, got, deep);
        const std::string what = in.name + ", rows " + std::to_string(lo) + " on, deep from " +
                                 std::to_string(deep.smallest) + " rows, shared from " +
                                 std::to_string(deep.shared_from);
        for (int64_t i = 0; i <= hi; ++i) {
          const int64_t want = i < lo ? packed[static_cast<std::size_t>(i)]
                                      : static_cast<int64_t>(static_cast<std::uint64_t>(key[static_cast<std::size_t>(i)]) << 32 |
                                                             static_cast<std::uint64_t>(comp[static_cast<std::size_t>(i)]));
          ASSERT_EQ(got[static_cast<std::size_t>(i)], want) << what << ", row " << i;
        }
      }
    }
  }
}

// With the program's own limits, in every routine: 12,000 keys against the
// method (the plain scans would make about 7e7 key comparisons); the result
// is the method's.
TEST(Qsort, KeysAgainstTheMethodAtLength) {
  const Keys keys = keys_against_the_method(12000, 0);
  check_against_reference(keys, 1, 12000, "12,000 keys against the method");
}

TEST(Ifind, Halving) {
  struct Case {
    Keys sorted;  // element 0 is never read
    std::int32_t count;
    int64_t value;
    std::int32_t want;
  };
  const Keys one = {kMax, 5};
  const Keys many = {0, kMin, -9, -1, 0, 4, 4, 4, 11, kMax};
  const Keys ties = {-3, 2, 2, 2, 2, 5, 6, 7, 8};
  const std::vector<Case> cases = {
      {one, 1, 5, 1},
      {one, 1, 4, 0},
      {one, 1, 6, 0},
      {one, 1, kMax, 0},
      {one, 0, 5, 0},
      {one, -1, 5, 0},
      {many, 9, kMin, 1},
      {many, 9, kMax, 9},
      {many, 9, -9, 2},
      {many, 9, 11, 8},
      {many, 9, -10, 0},
      {many, 9, 5, 0},
      {many, 9, 12, 0},
      {many, 9, 4, 5},   // the first of the equal elements that the halving meets
      {many, 7, 11, 0},  // beyond count
      {many, 7, kMax, 0},
      {ties, 8, 2, 4},  // not the first of the equal elements
      {ties, 8, -3, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(inb::ifind(c.value, c.count, c.sorted), c.want) << "count " << c.count << ", value " << c.value;

  // A count of 0 or less reads nothing.
  EXPECT_EQ(inb::ifind(1, 0, {}), 0);
  EXPECT_EQ(inb::ifind(1, -5, {}), 0);
}

TEST(Ifind, EveryValueOfEveryLength) {
  for (std::int32_t count = 1; count <= 40; ++count) {
    Keys sorted = {0};
    for (int64_t k = 1; k <= count; ++k) sorted.push_back(10 * k - 200);
    for (std::int32_t p = 1; p <= count; ++p) {
      EXPECT_EQ(inb::ifind(sorted[p], count, sorted), p) << count;
      EXPECT_EQ(inb::ifind(sorted[p] - 5, count, sorted), 0) << count;
    }
    EXPECT_EQ(inb::ifind(sorted[count] + 5, count, sorted), 0) << count;
  }
}

}  // namespace
