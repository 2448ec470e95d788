// Timings of the pedigree preparation on generated pedigrees held in memory:
// the loop check on long pure sire lines, the coding and renumbering of files
// in several orders, and the sort of the animal numbers (built with
// -DINBREED_BENCH=ON).
//
//   cmake -S . -B build-bench -DINBREED_BENCH=ON -DINBREED_TESTS=OFF && cmake --build build-bench -j
//   build-bench/bench/insort_bench [budget seconds per renumbering run, default 120 [deep]]
//   (deep: only the deep pedigrees and the lines)
//   build-bench/bench/insort_bench steps PEDIGREE [runs, default 3]
//   (the preparation of a pedigree file under the first parent option, step
//   by step, each step's time the best of the runs)
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <numeric>
#include <string>
#include <utility>
#include <vector>

#include "driver/insort.hpp"
#include "pedigree/insort_steps.hpp"
#include "support/system/parallel.hpp"
#include "support/system/work_array.hpp"
#include "support/sorting/qsort.hpp"
#include "testing/coded_pedigree.hpp"

namespace {

using std::int64_t;
using Column = std::vector<int64_t>;
using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

using inb::testing::Random;

// --- loop check ---------------------------------------------------------------

void loop_check_line(int64_t n) {
  Column sire(n + 1, 0), dam(n + 1, 0), a(n + 1), b(n + 1), path(n + 1);
  for (int64_t c = 2; c <= n; ++c) sire[c] = c - 1;
  const auto t0 = Clock::now();
  const inb::prep::LoopFinding f = inb::prep::find_pure_loop(n, sire, dam, a, b, path);
  const double t = seconds_since(t0);
  // The same line closed into a loop at its top: every code runs into it.
  sire[1] = n;
  const auto t1 = Clock::now();
  const inb::prep::LoopFinding g = inb::prep::find_pure_loop(n, sire, dam, a, b, path);
  const double u = seconds_since(t1);
  std::printf("loop check, pure sire line of %lld: %.4f s (found %d); closed into one loop: %.4f s (code %lld)\n",
              static_cast<long long>(n), t, static_cast<int>(f.line), u, static_cast<long long>(g.code));
}

// --- renumbering ------------------------------------------------------------

// A pedigree of n animals in birth order: overlapping generations, each
// parent drawn from the `window` animals born before, 10 % unknown; the
// first 1000 are founders.
struct Birth {
  Column sire, dam;
};

Birth generate(int64_t n, int64_t window, std::uint64_t seed) {
  Random r(seed);
  Birth b{Column(n + 1, 0), Column(n + 1, 0)};
  for (int64_t i = 1001; i <= n; ++i) {
    for (Column* p : {&b.sire, &b.dam}) {
      if (r.below(10) == 0) continue;
      (*p)[i] = i - 1 - r.below(std::min(window, i - 1));
    }
  }
  return b;
}

enum class Order { birth, moved, youngest_first, random };
const char* order_name(Order o) {
  switch (o) {
    case Order::birth: return "birth order";
    case Order::moved: return "1% moved";
    case Order::youngest_first: return "youngest first";
    case Order::random: return "random order";
  }
  return "";
}

// Positions (file rows) as the resolving of parents leaves them under the
// first parent option.
void positions(const Birth& b, Order order, std::uint64_t seed, Column& sire, Column& dam) {
  const int64_t n = static_cast<int64_t>(b.sire.size()) - 1;
  Random r(seed);
  Column born(n);
  std::iota(born.begin(), born.end(), 1);
  if (order == Order::moved) {
    // 1 % of the records taken out and put back at random places.
    std::vector<char> moved(n + 1, 0);
    Column rest, picked;
    for (int64_t k = 0; k < n / 100; ++k) moved[1 + r.below(n)] = 1;
    for (int64_t x : born) (moved[x] ? picked : rest).push_back(x);
    std::vector<std::pair<int64_t, int64_t>> at;  // (place in rest, animal)
    for (int64_t x : picked) at.emplace_back(r.below(static_cast<int64_t>(rest.size()) + 1), x);
    std::sort(at.begin(), at.end());
    Column merged;
    std::size_t k = 0;
    for (std::size_t j = 0; j <= rest.size(); ++j) {
      for (; k < at.size() && at[k].first == static_cast<int64_t>(j); ++k) merged.push_back(at[k].second);
      if (j < rest.size()) merged.push_back(rest[j]);
    }
    rest.swap(merged);
    born.swap(rest);
  } else if (order == Order::youngest_first) {
    std::reverse(born.begin(), born.end());
  } else if (order == Order::random) {
    for (int64_t k = n - 1; k > 0; --k) std::swap(born[k], born[r.below(k + 1)]);
  }
  Column row_of(n + 1);
  for (int64_t row = 1; row <= n; ++row) row_of[born[row - 1]] = row;
  sire.assign(n + 2, 0);
  dam.assign(n + 2, 0);
  for (int64_t i = 1; i <= n; ++i) {
    sire[row_of[i]] = b.sire[i] ? row_of[b.sire[i]] : 0;
    dam[row_of[i]] = b.dam[i] ? row_of[b.dam[i]] : 0;
  }
}

// The coding loop itself (as in the program), stopped after `budget` seconds.
void renumbering(const Birth& b, Order order, double budget) {
  const int64_t n = static_cast<int64_t>(b.sire.size()) - 1;
  Column sire, dam;
  positions(b, order, 99, sire, dam);
  Column animal(n + 2), scratch(n + 2), key(n + 2), code_map(n + 2);
  for (int64_t p = 1; p <= n; ++p) animal[p] = p;
  int64_t renumberings = 0, rows_sorted = 0;
  const auto t0 = Clock::now();
  int64_t i = 1;
  bool stopped = false;
  for (; i <= n; ++i) {
    if (sire[i] < i && dam[i] < i) continue;
    ++renumberings;
    rows_sorted += n - i + 1;
    inb::prep::renumber_from(i, n, animal, sire, dam, scratch, key, code_map);
    if ((renumberings & 63) == 0 && seconds_since(t0) > budget) {
      stopped = true;
      break;
    }
  }
  const double t = seconds_since(t0);
  if (stopped) {
    std::printf("renumbering %lld, %-14s: STOPPED after %.1f s at position %lld: %lld tail sorts, %lld rows sorted\n",
                static_cast<long long>(n), order_name(order), t, static_cast<long long>(i),
                static_cast<long long>(renumberings), static_cast<long long>(rows_sorted));
    return;
  }
  int64_t bad = 0;
  for (int64_t c = 1; c <= n; ++c) bad += sire[c] >= c || dam[c] >= c;
  std::printf("renumbering %lld, %-14s: %.3f s, %lld tail sorts, %lld rows sorted, %lld out of order\n",
              static_cast<long long>(n), order_name(order), t, static_cast<long long>(renumberings),
              static_cast<long long>(rows_sorted), static_cast<long long>(bad));
}

// --- the coding on deep and line-shaped pedigrees ---------------------------

// The program's coding (code_animals, with its shortcuts) on the positions
// sire, dam; then, within `budget` seconds, the renumberings made one by one
// with a count of the rows of equal keys whose order each tail sort changes:
// the codes depend on every one of them.
void coding_and_ties(const char* what, const Column& psire, const Column& pdam, double budget) {
  const int64_t n = static_cast<int64_t>(psire.size()) - 2;
  Column animal(n + 2), sire = psire, dam = pdam, scratch(n + 2), key(n + 2), code_map(n + 2), added(1, 0);
  inb::Io io = inb::Io::in_memory("");
  auto t0 = Clock::now();
  const inb::prep::Coding coding = inb::prep::code_animals(io, n, 0, animal, sire, dam, scratch, key, code_map, added);
  const double t = seconds_since(t0);
  sire = psire;
  dam = pdam;
  for (int64_t p = 1; p <= n; ++p) animal[p] = p;
  Column k2(n + 2), s2(n + 2);
  int64_t renumberings = 0, rows_sorted = 0, reversed = 0;
  bool stopped = false;
  t0 = Clock::now();
  for (int64_t i = 1; i <= n; ++i) {
    if (sire[i] < i && dam[i] < i) continue;
    ++renumberings;
    rows_sorted += n - i + 1;
    for (int64_t j = i; j <= n; ++j) {
      k2[j] = std::max(sire[j], dam[j]);
      s2[j] = j;
    }
    inb::iqsort(static_cast<std::int32_t>(i), static_cast<std::int32_t>(n), 2, k2, s2);
    // Rows of equal keys now in the opposite order of where they stood.
    for (int64_t j = i + 1; j <= n; ++j) reversed += k2[j] == k2[j - 1] && s2[j] < s2[j - 1];
    inb::prep::renumber_from(i, n, animal, sire, dam, scratch, key, code_map);
    if ((renumberings & 63) == 0 && seconds_since(t0) > budget) {
      stopped = true;
      break;
    }
  }
  std::printf(
      "%-44s coding %.3f s (%lld renumberings, %lld in blocks); one by one%s: %lld renumberings, "
      "%lld rows sorted, %lld pairs of equal keys reversed\n",
      what, t, static_cast<long long>(coding.renumberings), static_cast<long long>(coding.in_blocks),
      stopped ? " (STOPPED)" : "", static_cast<long long>(renumberings), static_cast<long long>(rows_sorted),
      static_cast<long long>(reversed));
}

// n animals in generations of `size`, each by two animals of the generation
// before (full sibs when size is 2), listed youngest first or in random order.
void deep_generations(int64_t n, int64_t size, bool youngest_first, double budget) {
  Random r(9);
  Birth b{Column(n + 1, 0), Column(n + 1, 0)};
  for (int64_t i = size + 1; i <= n; ++i) {
    const int64_t g0 = ((i - 1) / size - 1) * size + 1;  // first of the generation before
    b.sire[i] = g0 + r.below(size);
    do b.dam[i] = g0 + r.below(size);
    while (b.dam[i] == b.sire[i]);
  }
  Column sire, dam;
  positions(b, youngest_first ? Order::youngest_first : Order::random, 99, sire, dam);
  const std::string what = std::to_string(n) + " in " + std::to_string(n / size) + " generations, " +
                           (youngest_first ? "youngest first" : "random order");
  coding_and_ties(what.c_str(), sire, dam, budget);
}

// Two sire lines of n animals, listed youngest first, their rows in turn.
void two_lines(int64_t n, double budget) {
  Column sire(2 * n + 2, 0), dam(2 * n + 2, 0);
  for (int64_t row = 1; row + 2 <= 2 * n; ++row) sire[row] = row + 2;
  const std::string what = "two sire lines of " + std::to_string(n) + ", youngest first";
  coding_and_ties(what.c_str(), sire, dam, budget);
}

// --- animal-number sort --------------------------------------------------------

void number_sort(int64_t n) {
  Column animal(n + 2), rows(n + 2), kb(n + 2), cb(n + 2);
  for (int64_t i = 1; i <= n; ++i) {
    animal[i] = i <= (n + 1) / 2 ? 2 * i - 1 : 2 * (i - (n + 1) / 2);  // 1 3 5 ... 2 4 6 ...
    rows[i] = i;
  }
  Column animal2 = animal, rows2 = rows;
  inb::Io io = inb::Io::in_memory("");
  const auto t0 = Clock::now();
  inb::prep::sort_and_check_numbers(io, static_cast<std::int32_t>(n), animal, rows, kb, cb, "bench");
  const double t = seconds_since(t0);
  std::printf("animal-number sort, %lld odd then even: %.4f s", static_cast<long long>(n), t);
  if (n <= 1000000) {
    const auto t1 = Clock::now();
    inb::iqsort(1, static_cast<std::int32_t>(n), 2, animal2, rows2);
    std::printf("; the partition-exchange sort: %.3f s%s", seconds_since(t1), animal2 == animal ? "" : " (DIFFERS)");
  }
  std::printf("\n");
}

// --- the whole preparation ---------------------------------------------------

// insort mode 1 on the records of a file in the given order; the animal
// numbers are 12-digit numbers in no particular relation to the file order.
void whole_preparation(const Birth& b, Order order) {
  const int64_t n = static_cast<int64_t>(b.sire.size()) - 1;
  Column psire, pdam;
  positions(b, order, 99, psire, pdam);  // file rows of the parents
  Column id(n + 1);
  std::iota(id.begin(), id.end(), 0);
  Random r(5);
  for (int64_t k = n; k > 1; --k) std::swap(id[k], id[1 + r.below(k)]);
  auto number = [&](int64_t row) { return row == 0 ? 0 : 276000000000 + 7 * id[row]; };
  Column animal(n + 2, 0), sire(n + 2, 0), dam(n + 2, 0);
  for (int64_t row = 1; row <= n; ++row) {
    animal[row] = number(row);
    sire[row] = number(psire[row]);
    dam[row] = number(pdam[row]);
  }
  std::vector<float> d(n + 2), f(n + 2);
  std::vector<inb::TextField> files(4, inb::TextField(inb::file_name_length));
  inb::Io io = inb::Io::in_memory("");
  std::int32_t nadd = 0;
  const auto t0 = Clock::now();
  inb::insort(io, 1, static_cast<std::int32_t>(n), nadd, animal, sire, dam, 1, 20000000, d, f, files, files);
  std::printf("insort mode 1, %lld records, %-14s: %.3f s\n", static_cast<long long>(n), order_name(order),
              seconds_since(t0));
}

// --- a pedigree file, step by step ------------------------------------------

// The three numbers of every record of a file (blank-separated, one record a
// line; nothing else is read).
bool read_records(const char* name, Column& animal, Column& sire, Column& dam) {
  std::ifstream in(name, std::ios::binary);
  if (!in) return false;
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  animal.assign(1, 0);
  sire.assign(1, 0);
  dam.assign(1, 0);
  const char* p = text.data();
  const char* const end = p + text.size();
  auto number = [&](int64_t& v) {
    while (p < end && (*p == ' ' || *p == '\t' || *p == ',')) ++p;
    bool negative = p < end && *p == '-';
    if (negative) ++p;
    v = 0;
    const char* start = p;
    while (p < end && *p >= '0' && *p <= '9') v = 10 * v + (*p++ - '0');
    if (negative) v = -v;
    return p > start;
  };
  while (p < end) {
    int64_t a, s, d;
    if (number(a) && number(s) && number(d)) {
      animal.push_back(a);
      sire.push_back(s);
      dam.push_back(d);
    }
    while (p < end && *p != '\n') ++p;
    ++p;
  }
  for (Column* c : {&animal, &sire, &dam}) c->push_back(0);
  return true;
}

// prepare_pedigree's steps (pedigree/prepare.cpp) under option 1, each timed.
void steps(const char* file, int runs) {
  Column file_animal, file_sire, file_dam;
  if (!read_records(file, file_animal, file_sire, file_dam)) {
    std::printf("cannot read %s\n", file);
    return;
  }
  const auto nped = static_cast<std::int32_t>(file_animal.size() - 2);
  std::printf("%s: %d records, threads %d\n", file, nped, inb::parallel::usable_threads());
  std::map<std::string, double> best;
  std::vector<std::string> order;
  auto note = [&](const std::string& what, double t) {
    if (!best.count(what)) {
      order.push_back(what);
      best[what] = t;
    }
    best[what] = std::min(best[what], t);
  };
  // The program's kind of storage (large pages where the system gives them).
  auto array = [](std::size_t n, const Column* from = nullptr) {
    inb::WorkArray<int64_t> a;
    if (a.allocate(n) != 0) std::abort();
    if (from != nullptr)
      std::copy(from->begin(), from->end(), a.data());
    else
      std::fill_n(a.data(), n, 0);
    return a;
  };
  for (int run = 0; run < runs; ++run) {
    const auto m = static_cast<std::size_t>(nped);
    inb::WorkArray<int64_t> a_animal = array(m + 2, &file_animal), a_sire = array(m + 2, &file_sire),
                            a_dam = array(m + 2, &file_dam);
    inb::WorkArray<int64_t> a_row_list = array(m + 2), a_scratch = array(m + 2), a_key = array(m + 1),
                            a_code_map = array(m + 1), a_parent_list = array(2 * m + 1);
    const std::span<int64_t> animal = a_animal.span(), sire = a_sire.span(), dam = a_dam.span(),
                             row_list = a_row_list.span(), scratch = a_scratch.span(), key = a_key.span(),
                             code_map = a_code_map.span(), parent_list = a_parent_list.span();
    inb::Io io = inb::Io::in_memory("");
    std::int32_t nadd = 0;
    const auto all = Clock::now();
    auto t = Clock::now();
    auto lap = [&](const std::string& what) {
      note(what, seconds_since(t));
      t = Clock::now();
    };
    code_map[0] = 0;
    for (std::int32_t i = 1; i <= nped; ++i) {
      row_list[i] = i;
      code_map[i] = i;
    }
    lap("initialisation");
    inb::prep::check_own_parent(io, nped, animal, sire, dam, file);
    lap("own parent (check 1)");
    inb::prep::sort_and_check_numbers(io, nped, animal, row_list, key, scratch, file);
    lap("number sort, checks 2 and 3");
    const inb::prep::ParentWork parents{row_list, code_map, parent_list, key, scratch};
    inb::prep::resolve_unlisted_parents(io, 1, nped, nadd, animal, sire, dam, 1, 20000000, parents, file);
    lap("parents among the animals");
    const int64_t nt = nped;
    inb::prep::check_loops_before_coding(io, nt, nadd, animal, sire, dam, {scratch, key, code_map, row_list}, file);
    lap("loop search before the coding");
    const inb::prep::Coding coding =
        inb::prep::code_animals(io, nt, nadd, animal, sire, dam, scratch, key, code_map, parent_list);
    lap("coding (" + std::to_string(coding.renumberings) + " renumberings)");
    inb::prep::check_loops(io, nt, nadd, animal, sire, dam, scratch, key, row_list);
    lap("sire and dam line checks");
    note("the preparation", seconds_since(all));
  }
  for (const std::string& what : order) std::printf("  %-40s %8.3f s\n", what.c_str(), best[what]);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 2 && std::string(argv[1]) == "steps") {
    steps(argv[2], argc > 3 ? std::atoi(argv[3]) : 3);
    return 0;
  }
  const double budget = argc > 1 ? std::atof(argv[1]) : 120.0;
  const bool deep_only = argc > 2 && std::string(argv[2]) == "deep";
  if (!deep_only) {
    loop_check_line(100000);
    loop_check_line(1000000);
    for (int64_t n : {100000, 200000, 400000, 800000, 1000000}) number_sort(n);
    std::printf("-- parents within the 20000 animals born before (deeper pedigrees as n grows)\n");
    for (int64_t n : {10000, 100000, 1000000}) {
      const Birth b = generate(n, 20000, 7);
      for (Order o : {Order::birth, Order::moved, Order::youngest_first, Order::random}) renumbering(b, o, budget);
    }
    for (int64_t n : {250000, 500000, 2000000}) {
      const Birth b = generate(n, 20000, 7);
      renumbering(b, Order::random, budget);
    }
    std::printf("-- parents within the n/50 animals born before (about 50 generations at every size)\n");
    for (int64_t n : {250000, 500000, 1000000, 2000000}) {
      const Birth b = generate(n, n / 50, 7);
      for (Order o : {Order::moved, Order::random}) renumbering(b, o, budget);
    }
    std::printf("-- one pure sire line, listed youngest first: a tail sort at every position\n");
    for (int64_t n : {10000, 20000, 40000, 80000}) {
      Birth line{Column(n + 1, 0), Column(n + 1, 0)};
      for (int64_t i = 2; i <= n; ++i) line.sire[i] = i - 1;
      renumbering(line, Order::youngest_first, budget);
    }
  }
  std::printf("-- deep pedigrees and lines: the coding, and the renumberings one by one\n");
  for (int64_t n : {2000, 4000, 8000, 16000, 32000}) {
    deep_generations(n, 2, true, budget);
    deep_generations(n, 2, false, budget);
    two_lines(n, budget);
  }
  if (!deep_only) {
    const Birth b = generate(1000000, 20000, 7);
    for (Order o : {Order::birth, Order::random}) whole_preparation(b, o);
  }
  return 0;
}
