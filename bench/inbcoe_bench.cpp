// Timing of the inbreeding and relationship computations on a generated
// dairy-like pedigree, against the step-by-step routines of the unit tests,
// with a bit-for-bit comparison of their results (not built by default).
//
//   cmake -S /work/main -B /work/main/build-inbcoe-release -DCMAKE_BUILD_TYPE=Release -DINBREED_TESTS=OFF
//   make -C /work/main/build-inbcoe-release -j6 inbreed_core
//   g++ -std=c++20 -O2 -Wall -Wextra -ffp-contract=off -I/work/main -o /tmp/inbcoe_bench
//       /work/main/bench/inbcoe_bench.cpp /work/main/tests/unit/inbcoe_reference.cpp
//       /work/main/build-inbcoe-release/libinbreed_core.a -lpthread      (one line)
//   /tmp/inbcoe_bench [animals [years [reference-animals]]]
//
// The herd runs over `years` years (default 60) with the same number of
// calves born every year.  Each year a few young bulls, sons of the bulls
// most used, join the active bulls for five years; the sire of a calf is one
// of the active bulls, a few of them used far more than the others; its dam
// a cow of two to eight years.  A few dams are unknown.  The pedigree is in
// birth order, so the code is the birth order.  The step-by-step routine is
// timed on the first `reference-animals` animals (default: all of them).
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "coefficients/inbcoe.hpp"
#include "coefficients/rlscoe.hpp"
#include "support/record_io.hpp"
#include "tests/unit/inbcoe_reference.hpp"
#include "tests/unit/coded_pedigree.hpp"

namespace {

using Clock = std::chrono::steady_clock;
double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

using inb::testing::Random;

struct Pedigree {
  std::int32_t n = 0;
  std::vector<std::int64_t> sire, dam;
  std::vector<float> dvar, fcoef;
};

Pedigree generate(std::int32_t n, int years) {
  Random r(20240601);
  Pedigree p;
  p.n = n;
  p.sire.assign(n + 2u, 0);
  p.dam.assign(n + 2u, 0);
  p.dvar.assign(n + 2u, 0.0f);
  p.fcoef.assign(n + 2u, 0.0f);
  const std::int64_t per_year = std::max<std::int64_t>(1, n / (years + 1));
  std::vector<std::int64_t> year_start;  // first code of each year
  std::vector<std::int64_t> bulls;       // in order of entry; 8 a year
  std::vector<std::int64_t> bull_year;
  auto first_of = [&](std::int64_t y) { return year_start[std::max<std::int64_t>(0, y)]; };
  std::int64_t i = 1;
  for (std::int64_t y = 0; i <= n; ++y) {
    year_start.push_back(i);
    const std::int64_t end = y == 0 ? per_year : std::min<std::int64_t>(n, i + per_year - 1);
    if (y > 0) {
      // Young bulls: males of last year (odd codes) whose sire is known.
      for (int k = 0; k < 8; ++k) {
        const std::int64_t lo = first_of(y - 1), hi = i - 1;
        std::int64_t c = lo + r.below(hi - lo + 1);
        if (c % 2 == 0) c = c > lo ? c - 1 : c + 1;
        if (c > hi) c = hi;
        bulls.push_back(c);
        bull_year.push_back(y);
      }
    }
    for (; i <= end; ++i) {
      if (y == 0) continue;  // the founders
      // Active bulls: those that joined in the last five years; the k-th most
      // recent of them used about 1/(k+1) as often as the newest.
      std::size_t active = 0;
      while (active < bulls.size() && bull_year[bulls.size() - 1 - active] + 5 > y) ++active;
      std::int64_t pick = 0;
      double total = 0;
      for (std::size_t k = 0; k < active; ++k) total += 1.0 / (1 + (k * 7919) % active);
      double u = static_cast<double>(r.below(1 << 30)) / (1 << 30) * total;
      for (std::size_t k = 0; k < active; ++k) {
        u -= 1.0 / (1 + (k * 7919) % active);
        if (u <= 0) {
          pick = bulls[bulls.size() - 1 - k];
          break;
        }
      }
      if (pick == 0 && active > 0) pick = bulls.back();
      p.sire[i] = pick;
      // A dam of two to eight years (even codes), unknown now and then.
      if (y >= 2 && r.below(100) >= 3) {
        const std::int64_t lo = first_of(y - 8), hi = first_of(y - 1) - 1;
        std::int64_t c = lo + r.below(hi - lo + 1);
        if (c % 2 == 1) c = c < hi ? c + 1 : c - 1;
        if (c >= 1 && c < i) p.dam[i] = c;
      }
    }
  }
  return p;
}

// Generations (1 + the larger of the parents') and, for a sample of late
// animals, the number of distinct ancestors.
void describe(const Pedigree& p) {
  std::vector<std::int32_t> gen(p.n + 1u, 0);
  std::int32_t deepest = 0;
  for (std::int64_t i = 1; i <= p.n; ++i) {
    gen[i] = 1 + std::max(p.sire[i] ? gen[p.sire[i]] : 0, p.dam[i] ? gen[p.dam[i]] : 0);
    deepest = std::max(deepest, gen[i]);
  }
  std::vector<std::uint32_t> seen(p.n + 1u, 0);
  std::vector<std::int64_t> stack;
  Random r(7);
  const int samples = 2000;
  double total = 0, total_last = 0;
  int last = 0;
  for (int s = 1; s <= samples; ++s) {
    const std::int64_t a = 1 + r.below(p.n);
    std::int64_t count = 0;
    stack.assign(1, a);
    while (!stack.empty()) {
      const std::int64_t c = stack.back();
      stack.pop_back();
      for (std::int64_t q : {p.sire[c], p.dam[c]})
        if (q > 0 && seen[q] != static_cast<std::uint32_t>(s)) {
          seen[q] = s;
          ++count;
          stack.push_back(q);
        }
    }
    total += count;
    if (a > p.n - p.n / 10) total_last += count, ++last;
  }
  std::printf("pedigree: %d animals, %d generations, mean ancestors %.0f (latest tenth: %.0f)\n", p.n, deepest,
              total / samples, last ? total_last / last : 0.0);
}

bool same_bits(const std::vector<float>& a, const std::vector<float>& b, std::size_t upto) {
  return std::memcmp(a.data(), b.data(), upto * sizeof(float)) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::int32_t n = argc > 1 ? std::atoi(argv[1]) : 1000000;
  const int years = argc > 2 ? std::atoi(argv[2]) : 60;
  const std::int32_t nref = argc > 3 ? std::atoi(argv[3]) : n;

  Pedigree base = generate(n, years);
  describe(base);

  inb::Io io = inb::Io::in_memory("");
  Pedigree fast = base;
  auto t = Clock::now();
  inb::inbcoe(io, fast.n, 0, fast.sire, fast.dam, fast.dvar, fast.fcoef);
  const double t_fast = seconds_since(t);
  double mean_f = 0, max_f = 0;
  for (std::int64_t i = 1; i <= n; ++i) mean_f += fast.fcoef[i], max_f = std::max<double>(max_f, fast.fcoef[i]);
  std::printf("inbcoe:        %9.3f s for %d animals on up to %u threads (mean F %.6f, largest %.6f)\n", t_fast, n,
              std::thread::hardware_concurrency(), mean_f / n, max_f);
  Pedigree one = base;
  inb::Io io_one = inb::Io::in_memory("");
  t = Clock::now();
  inb::inbcoe(io_one, one.n, 0, one.sire, one.dam, one.dvar, one.fcoef, 1);
  const double t_one = seconds_since(t);
  const bool one_same = same_bits(one.fcoef, fast.fcoef, n + 1u) && same_bits(one.dvar, fast.dvar, n + 1u) &&
                        io_one.console_text() == io.console_text();
  std::printf("inbcoe:        %9.3f s on one thread; results %s\n", t_one, one_same ? "bit-identical" : "DIFFERENT");

  // The step-by-step routine on the first nref animals (a pedigree in birth
  // order cut after nref animals is a pedigree of its own).
  Pedigree slow = base, cut = base;
  slow.n = cut.n = nref;
  inb::Io io_slow = inb::Io::in_memory(""), io_cut = inb::Io::in_memory("");
  t = Clock::now();
  inb::reference::inbcoe(io_slow, slow.n, 0, slow.sire, slow.dam, slow.dvar, slow.fcoef);
  const double t_slow = seconds_since(t);
  t = Clock::now();
  inb::inbcoe(io_cut, cut.n, 0, cut.sire, cut.dam, cut.dvar, cut.fcoef);
  const double t_cut = seconds_since(t);
  const bool same = one_same && same_bits(slow.fcoef, cut.fcoef, nref + 1u) &&
                    same_bits(slow.dvar, cut.dvar, nref + 1u) &&
                    slow.sire == cut.sire && slow.dam == cut.dam && io_slow.console_text() == io_cut.console_text() &&
                    (nref != n || same_bits(slow.fcoef, fast.fcoef, n + 1u));
  std::printf("step by step:  %9.3f s for %d animals; inbcoe on them %.3f s: speed-up %.1f x (one thread: about "
              "%.1f x); results %s\n",
              t_slow, nref, t_cut, t_slow / t_cut, t_slow / (t_one * nref / n), same ? "bit-identical" : "DIFFERENT");

  // Pairs of late animals, as a relationship pass over a large herd has them.
  const int pairs = 100000, checked = 300;
  Random r(99);
  std::vector<std::pair<std::int64_t, std::int64_t>> list;
  for (int k = 0; k < pairs; ++k) list.emplace_back(n - r.below(n / 10 + 1), n - r.below(n / 10 + 1));
  std::vector<float> got(pairs);
  const std::size_t v = n + 1u;
  inb::RelationshipWorkspace work(io, n);
  t = Clock::now();
  for (int k = 0; k < pairs; ++k) {
    fast.sire[v] = list[k].first;
    fast.dam[v] = list[k].second;
    inb::rlscoe(io, n, fast.sire, fast.dam, fast.dvar, fast.fcoef, work);
    got[k] = fast.fcoef[v];
  }
  const double t_pairs = seconds_since(t);
  bool pairs_same = true;
  t = Clock::now();
  for (int k = 0; k < checked; ++k) {
    fast.sire[v] = list[k].first;
    fast.dam[v] = list[k].second;
    inb::reference::rlscoe(io, n, fast.sire, fast.dam, fast.dvar, fast.fcoef);
    pairs_same = pairs_same && std::memcmp(&got[k], &fast.fcoef[v], sizeof(float)) == 0;
  }
  const double t_pairs_slow = seconds_since(t);
  std::printf("rlscoe:        %9.3f ms a pair (%d pairs, work arrays kept); step by step %.3f ms a pair "
              "(%d pairs): speed-up %.0f x; results %s\n",
              1e3 * t_pairs / pairs, pairs, 1e3 * t_pairs_slow / checked, checked,
              (t_pairs_slow / checked) / (t_pairs / pairs), pairs_same ? "bit-identical" : "DIFFERENT");
  return same && pairs_same ? 0 : 1;
}
