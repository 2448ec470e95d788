// Timing of the inbreeding and relationship computations on a generated
// dairy-like pedigree, against the step-by-step routines of testing/,
// with a bit-for-bit comparison of their results (not built by default).
//
//   cmake -S . -B build-bench -DINBREED_BENCH=ON -DINBREED_TESTS=OFF -DCMAKE_BUILD_TYPE=Release
//   cmake --build build-bench -j
//   build-bench/bench/inbcoe_bench [animals [years [reference-animals]]]
//   build-bench/bench/inbcoe_bench --pedigree FILE [--reference-animals K] [--threads T]
//                                  [--kernels | --only-kernels] [--kernel NAME] [--lanes L] [--block B] [--keep ROWS]
//                                  [--without-avx512] [--save FILE]
//
// Without --pedigree the herd is made up here.  It runs over `years` years
// (default 60) with the same number of calves born every year.  Each year a
// few young bulls, sons of the bulls most used, join the active bulls for
// five years; the sire of a calf is one of the active bulls, a few of them
// used far more than the others; its dam a cow of two to eight years.  A few
// dams are unknown.  The pedigree is in birth order, so the code is the birth
// order.  The step-by-step routine is timed on the first `reference-animals`
// animals (default: all of them).
//
// With --pedigree the pedigree is read from a file of records "animal sire
// dam" (free-form numbers, one record per line, 0 = unknown parent) in birth
// order, such as testing/generate_pedigree writes; a parent listed as an animal
// must be listed before its offspring.  Parent numbers not listed as animals
// become base animals, coded first in ascending number, when they occur as
// parents twice or more, and unknown parents when they occur once; the
// listed animals follow in file order.  inbcoe is timed on all threads (or
// T) and on one, the step-by-step routine on the first K codes (default all;
// the coefficients of a prefix do not depend on the codes after it), and the
// results compared bit for bit on those codes.
#include <algorithm>
#include <charconv>
#include <chrono>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "bench/bench_pedigree.hpp"
#include "coefficients/inbcoe.hpp"
#include "coefficients/rlscoe.hpp"
#include "support/records/record_io.hpp"
#include "support/system/platform.hpp"
#include "testing/coded_pedigree.hpp"
#include "testing/inbcoe_reference.hpp"

namespace {

using Clock = std::chrono::steady_clock;
double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

using inb::testing::Random;
using bench::FilePedigree;
using bench::FileRecords;
using bench::Pedigree;
using bench::refuse;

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
      for (std::size_t k = 0; k < active; ++k) total += 1.0 / static_cast<double>(1 + (k * 7919) % active);
      double u = static_cast<double>(r.below(1 << 30)) / (1 << 30) * total;
      for (std::size_t k = 0; k < active; ++k) {
        u -= 1.0 / static_cast<double>(1 + (k * 7919) % active);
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

// Generations (1 + the larger of the parents'), and the number of distinct
// known ancestors of a sample of animals; of the sampled animals with both
// parents known and not a full sib of the animal just before them (those
// whose coefficient takes a traversal), the share and their mean ancestors.
struct Figures {
  std::int32_t deepest = 0;
  double mean_generation = 0;
  double mean_ancestors = 0, mean_ancestors_latest = 0;
  double traversed_share = 0, mean_ancestors_traversed = 0;
};

Figures figures(const Pedigree& p, int samples = 2000) {
  Figures fig;
  std::vector<std::int32_t> gen(p.n + 1u, 0);
  double generations = 0;
  for (std::int64_t i = 1; i <= p.n; ++i) {
    gen[i] = 1 + std::max(p.sire[i] ? gen[p.sire[i]] : 0, p.dam[i] ? gen[p.dam[i]] : 0);
    fig.deepest = std::max(fig.deepest, gen[i]);
    generations += gen[i];
  }
  fig.mean_generation = p.n > 0 ? generations / p.n : 0;
  if (p.n == 0) return fig;
  std::vector<std::uint32_t> seen(p.n + 1u, 0);
  std::vector<std::int64_t> stack;
  Random r(7);
  double total = 0, total_last = 0, total_traversed = 0;
  int last = 0, traversed = 0;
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
    total += static_cast<double>(count);
    if (a > p.n - p.n / 10) total_last += static_cast<double>(count), ++last;
    const auto s_a = std::max(p.sire[a], p.dam[a]), d_a = std::min(p.sire[a], p.dam[a]);
    const auto s_b = std::max(p.sire[a - 1], p.dam[a - 1]), d_b = std::min(p.sire[a - 1], p.dam[a - 1]);
    if (d_a > 0 && !(s_a == s_b && d_a == d_b)) total_traversed += static_cast<double>(count), ++traversed;
  }
  fig.mean_ancestors = total / samples;
  fig.mean_ancestors_latest = last ? total_last / last : 0.0;
  fig.traversed_share = static_cast<double>(traversed) / samples;
  fig.mean_ancestors_traversed = traversed ? total_traversed / traversed : 0.0;
  return fig;
}

void describe(const Pedigree& p) {
  const Figures fig = figures(p);
  std::printf("pedigree: %d animals, %d generations, mean ancestors %.0f (latest tenth: %.0f)\n", p.n, fig.deepest,
              fig.mean_ancestors, fig.mean_ancestors_latest);
}

bool same_bits(const std::vector<float>& a, const std::vector<float>& b, std::size_t upto) {
  return std::memcmp(a.data(), b.data(), upto * sizeof(float)) == 0;
}

}  // namespace

int herd_main(int argc, char** argv) {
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
  for (std::int64_t i = 1; i <= n; ++i) mean_f += static_cast<double>(fast.fcoef[i]), max_f = std::max(max_f, static_cast<double>(fast.fcoef[i]));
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

namespace {

bool same_int_bits(const std::vector<std::int64_t>& a, const std::vector<std::int64_t>& b, std::size_t upto) {
  return std::memcmp(a.data(), b.data(), upto * sizeof(std::int64_t)) == 0;
}

// inbcoe on the first m codes of a pedigree: on `threads` threads, or as the
// program chooses when 0.
struct Run {
  Pedigree p;
  std::string console;  // its progress lines
  double seconds = 0;
};

Run run_inbcoe(const Pedigree& base, std::int32_t m, int threads, const inb::InbcoeTuning* tuning = nullptr) {
  Run run{base, {}, 0};
  run.p.n = m;
  inb::Io io = inb::Io::in_memory("");
  const auto t = Clock::now();
  if (tuning != nullptr)
    inb::inbcoe(io, m, 0, run.p.sire, run.p.dam, run.p.dvar, run.p.fcoef, std::max(threads, 1), *tuning);
  else if (threads > 0)
    inb::inbcoe(io, m, 0, run.p.sire, run.p.dam, run.p.dvar, run.p.fcoef, threads);
  else
    inb::inbcoe(io, m, 0, run.p.sire, run.p.dam, run.p.dvar, run.p.fcoef);
  run.seconds = seconds_since(t);
  run.console = io.console_text();
  return run;
}

// The same results on codes 0 .. m: coefficients, variance factors, parent
// codes as inbcoe leaves them, and (`lines`) the progress lines.
bool same_results(const Run& a, const Run& b, std::int32_t m, bool lines) {
  const std::size_t upto = m + 1u;
  return same_bits(a.p.fcoef, b.p.fcoef, upto) && same_bits(a.p.dvar, b.p.dvar, upto) &&
         same_int_bits(a.p.sire, b.p.sire, upto) && same_int_bits(a.p.dam, b.p.dam, upto) &&
         (!lines || a.console == b.console);
}

const char* verdict(bool same) { return same ? "bit-identical" : "DIFFERENT"; }

// The options of a run on a pedigree file.
struct FileOptions {
  const char* name = nullptr;
  const char* save = nullptr;
  long long nref = -1;
  int threads = 0;
  bool kernels = false, only_kernels = false;
  std::int32_t block = 0, keep = 0;
  std::string only_kernel;
  int only_lanes = 0;
};

FileOptions file_options(int argc, char** argv) {
  FileOptions o;
  for (int k = 1; k < argc; ++k) {
    const std::string_view a = argv[k];
    const auto value = [&]() -> const char* {
      if (k + 1 >= argc) refuse(std::string(a) + " needs a value");
      return argv[++k];
    };
    const auto count = [&](const char* v) {
      long long x = 0;
      const auto [end, ec] = std::from_chars(v, v + std::strlen(v), x);
      if (ec != std::errc() || *end != '\0' || x < 1) refuse(std::string(a) + ": a positive whole number expected");
      return x;
    };
    if (a == "--pedigree")
      o.name = value();
    else if (a == "--save")
      o.save = value();
    else if (a == "--reference-animals")
      o.nref = count(value());
    else if (a == "--threads")
      o.threads = static_cast<int>(std::min<long long>(count(value()), 1024));
    else if (a == "--block")
      o.block = static_cast<std::int32_t>(std::min<long long>(count(value()), 1 << 30));
    else if (a == "--keep")
      o.keep = static_cast<std::int32_t>(std::min<long long>(count(value()), 1 << 30));
    else if (a == "--kernel")
      o.only_kernel = value();
    else if (a == "--lanes")
      o.only_lanes = static_cast<int>(std::min<long long>(count(value()), 32));
    else if (a == "--without-avx512")  // as on a processor that lacks it
      inb::allow_kernels_for_tests(1u << static_cast<unsigned>(inb::SweepKernel::avx2));
    else if (a == "--kernels")
      o.kernels = true;
    else if (a == "--only-kernels")
      o.kernels = o.only_kernels = true;
    else
      refuse("unknown argument " + std::string(a) +
             "; usage: inbcoe_bench --pedigree FILE [--reference-animals K] [--threads T] [--block B] [--kernel plain|AVX2|AVX-512] [--lanes 8|16|32] [--keep ROWS] [--kernels | "
             "--only-kernels] [--without-avx512] [--save FILE]");
  }
  if (o.name == nullptr) refuse("--pedigree FILE is needed");
  return o;
}

// The file read, parsed and coded, with what it holds and the machine on
// standard output; `fig`: the pedigree's figures.
FilePedigree load_file(const FileOptions& o, Figures& fig) {
  auto t = Clock::now();
  const std::string text = bench::read_whole(o.name);
  const double t_read = seconds_since(t);
  t = Clock::now();
  const FileRecords records = bench::parse(text, o.name);
  const double t_parse = seconds_since(t);
  t = Clock::now();
  const FilePedigree file = bench::code(records, o.name);
  const double t_code = seconds_since(t);
    std::printf("file %s: %lld records (%.0f MB) read in %.2f s, parsed in %.2f s, coded in %.2f s\n", o.name,
              static_cast<long long>(file.records), static_cast<double>(text.size()) / 1e6, t_read, t_parse, t_code);
  std::printf("codes: %d = %lld base animals (unlisted parents used twice or more) + %lld records; %lld unlisted "
              "parents used once taken as unknown\n",
              file.p.n, static_cast<long long>(file.base), static_cast<long long>(file.records),
              static_cast<long long>(file.unlisted_once));
  fig = figures(file.p);
  std::printf("generations: max %d, mean %.2f; mean ancestors %.0f (2000 random animals; latest tenth %.0f); "
              "%.0f%% of animals need a traversal, %.0f ancestors on average\n",
              fig.deepest, fig.mean_generation, fig.mean_ancestors, fig.mean_ancestors_latest,
              100 * fig.traversed_share, fig.mean_ancestors_traversed);
  const unsigned cores = inb::platform::available_cores();
  std::printf("cores: %u available (hardware threads %u); inbcoe threads: %s\n", cores,
              std::thread::hardware_concurrency(),
              o.threads > 0 ? std::to_string(o.threads).c_str() : "its own choice (all cores, at most 16)");
  std::fflush(stdout);

  return file;
}

// Every kernel the processor has, with 8, 16 and 32 lanes, on one thread
// (or T), each compared with the first; whether all gave the same results.
bool compare_kernels(const FileOptions& o, const Pedigree& base) {
  const std::int32_t n = base.n;
  Run first{};
  bool have_first = false, all_same = true;
  for (const inb::SweepKernel k : {inb::SweepKernel::plain, inb::SweepKernel::avx2, inb::SweepKernel::avx512}) {
    if (!inb::kernel_available(k)) {
      std::printf("kernel %-8s: not available on this processor\n", inb::kernel_name(k));
      continue;
    }
    if (!o.only_kernel.empty() && o.only_kernel != inb::kernel_name(k)) continue;
    for (const int lanes : {8, 16, 32}) {
      if (o.only_lanes != 0 && lanes != o.only_lanes) continue;
      inb::InbcoeCounts counts;
      inb::InbcoeTuning tuning;
      tuning.kernel = k;
      tuning.lanes = lanes;
      tuning.block = o.block;
      tuning.keep = o.keep;
      tuning.counts = &counts;
      Run r = run_inbcoe(base, n, o.threads, &tuning);
      const double secs = r.seconds;
      bool same = true;
      if (have_first)
        same = same_results(first, r, n, true);
      else
        first = std::move(r), have_first = true;
      all_same = all_same && same;
      const double per = counts.traversed > 0 ? static_cast<double>(counts.traversed) : 1.0;
      std::printf("kernel %-8s %2d lanes: %8.3f s on %d thread(s); %.0f rows visited per animal swept, "
                  "%.2f sweeps of %.1f animals; %lld tables of %.0f rows (%.1f per animal); %lld alone; "
                  "%s adds; %s\n",
                  inb::kernel_name(k), lanes, secs,
                  std::max(o.threads, 1), static_cast<double>(counts.rows_visited) / per, static_cast<double>(counts.sweeps),
                  counts.sweeps ? per / static_cast<double>(counts.sweeps) : 0.0, static_cast<long long>(counts.tables),
                  counts.tables ? static_cast<double>(counts.table_rows) / static_cast<double>(counts.tables) : 0.0,
                  static_cast<double>(counts.table_rows) / std::max(1, n), static_cast<long long>(counts.alone),
                  counts.float_adds ? "single-precision" : "double-precision", verdict(same));
      std::fflush(stdout);
    }
  }
  return all_same;
}

// inbcoe on all threads (saved when asked) and on one, the step-by-step
// routine on the first m codes, each compared; whether all agree.
bool compare_with_reference(const FileOptions& o, const Pedigree& base, std::int32_t m, const Figures& fig) {
  const std::int32_t n = base.n;
  const Run all = run_inbcoe(base, n, o.threads);
  std::printf("inbcoe, all threads: %9.3f s for %d animals\n", all.seconds, n);
  if (o.save != nullptr) {  // F and D of codes 0 .. n, their bits, for comparing builds
    std::FILE* out = std::fopen(o.save, "wb");
    if (out == nullptr || std::fwrite(all.p.fcoef.data(), sizeof(float), n + 1u, out) != n + 1u ||
        std::fwrite(all.p.dvar.data(), sizeof(float), n + 1u, out) != n + 1u || std::fclose(out) != 0)
      refuse(std::string("cannot write ") + o.save);
  }
  std::fflush(stdout);
  inb::InbcoeCounts one_counts;
  inb::InbcoeTuning one_tuning;
  one_tuning.counts = &one_counts;
  const Run one = run_inbcoe(base, n, 1, &one_tuning);
  const bool one_same = same_results(all, one, n, true);
  const double visits = n * fig.traversed_share * fig.mean_ancestors_traversed;
  std::printf("inbcoe, one thread:  %9.3f s (about %.1f ns per ancestor visited; kernel chosen: %s); results %s\n",
              one.seconds, visits > 0 ? 1e9 * one.seconds / visits : 0.0, inb::kernel_name(one_counts.kernel),
              verdict(one_same));
  std::fflush(stdout);

  // The step-by-step routine on codes 1 .. m; inbcoe again on the same
  // codes when they are not all of them.
  Run slow{base, {}, 0};
  slow.p.n = m;
  {
    inb::Io io = inb::Io::in_memory("");
    const auto t = Clock::now();
    inb::reference::inbcoe(io, m, 0, slow.p.sire, slow.p.dam, slow.p.dvar, slow.p.fcoef);
    slow.seconds = seconds_since(t);
    slow.console = io.console_text();
  }
  double t_all = all.seconds, t_one = one.seconds;
  bool same = one_same && same_results(slow, all, m, m == n) && same_results(slow, one, m, m == n);
  if (m < n) {
    const Run cut_all = run_inbcoe(base, m, o.threads), cut_one = run_inbcoe(base, m, 1);
    t_all = cut_all.seconds;
    t_one = cut_one.seconds;
    same = same && same_results(slow, cut_all, m, true) && same_results(slow, cut_one, m, true);
    std::printf("on the first %d codes: inbcoe %.3f s on all threads, %.3f s on one\n", m, t_all, t_one);
  }
  std::printf("step by step:        %9.3f s for %s %d animals; results %s\n", slow.seconds,
              m == n ? "all" : "the first", m, verdict(same));
  std::printf("speed-up over step by step%s: one thread %.1f x, all threads %.1f x\n",
              m == n ? "" : " (on the codes compared)", slow.seconds / t_one, slow.seconds / t_all);
  return same;
}

int file_main(int argc, char** argv) {
  const FileOptions o = file_options(argc, argv);
  Figures fig;
  const FilePedigree file = load_file(o, fig);
  const std::int32_t n = file.p.n;
  const std::int32_t m = o.nref < 0 ? n : static_cast<std::int32_t>(std::min<long long>(o.nref, n));
  if (o.kernels) {
    const bool all_same = compare_kernels(o, file.p);
    if (o.only_kernels) return all_same ? 0 : 1;
  }
  return compare_with_reference(o, file.p, m, fig) ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  for (int k = 1; k < argc; ++k)
    if (std::string_view(argv[k]) == "--pedigree") return file_main(argc, argv);
  return herd_main(argc, argv);
}
