#include "coefficients/inbcoe.hpp"

#include <algorithm>
#include <atomic>
#include <bit>
#include <chrono>
#include <exception>
#include <limits>
#include <thread>
#include <vector>

#include "coefficients/ancestor_chain.hpp"
#include "coefficients/code_marks.hpp"
#include "coefficients/grouped_sweep.hpp"
#include "coefficients/kernel_choice.hpp"
#include "coefficients/listed_sweep.hpp"
#include "coefficients/progress_lines.hpp"
#include "support/records/reporter.hpp"
#include "support/system/parallel.hpp"
#include "support/system/platform.hpp"

namespace inb {

namespace {

// The records the traversal reads: codes fit in 32 bits (n is a 32-bit count).
using Node = CompactAncestorNode;

// Codes handed to a thread at a time; each range is cut into blocks whose
// joint ancestry fits a table.  A smaller table stays in the processor's
// caches better: on dairy pedigrees of 1 and 5 million animals, blocks of
// 2,048 (tables of 22,000 and 38,000 rows) took 10 to 20 % less time than
// blocks of 4,096, and keeping only small tables for the next block (below)
// less than keeping tables of up to 32,768 rows.
constexpr std::int32_t usual_block = 2048;
// Rows of a block's table at most (16 bytes a row and the bits of its
// groups), row 0 the unknown parent's: 4 MB of rows.
constexpr std::int32_t usual_rows = (1 << 18) - 2;
// A table is kept for the thread's next block while it has at most this
// many rows.
constexpr std::int32_t usual_keep = 4096;
// Below this many animals one thread does it all.
constexpr std::int32_t threaded_from = 50000;

// Whether animal i takes a traversal: both parents known and not a full sib
// of the animal just before it (which gives it its coefficient).
bool traversed(const Node* node, std::int64_t i) {
  const Node& a = node[i];
  return a.dam != 0 && !(node[i - 1].sire == a.sire && node[i - 1].dam == a.dam);
}

// Whether every nonzero weight of every traversal is at least 2^-123: the
// longest line of descent is short enough.
bool few_generations(Reporter to, const Node* node, std::int64_t n) {
  WorkArray<std::uint8_t> generation = local_array<std::uint8_t>(to, static_cast<std::size_t>(n) + 1, "generations");
  generation[0] = 0;
  for (std::int64_t i = 1; i <= n; ++i) {
    const int g = 1 + std::max(generation[node[i].sire], generation[node[i].dam]);
    if (!float_adds_allowed(g)) return false;
    generation[i] = static_cast<std::uint8_t>(g);
  }
  return true;
}

// A thread stops waiting when the run is given up.
struct Abandoned {};

// What all threads share.  An animal's coefficient depends only on the
// finished records of its ancestors, so the results are those of one thread
// going through the codes in order, whoever computes which block.
struct Shared {
  std::int64_t first, n;
  Node* node;
  float* dvar;
  float* fcoef;
  std::uint8_t* finished;  // 1 when the animal's coefficient and variance factor are stored
  int lanes;
  std::int32_t block, rows, keep;
  std::atomic<std::int64_t> next;
  std::atomic<bool> stop{false};
  std::atomic<bool> storage_failed{false};
  parallel::Wakeup finishing{};  // threads waiting for an animal to be finished
};

bool is_finished(std::uint8_t& flag) {
  return std::atomic_ref<std::uint8_t>(flag).load(std::memory_order_acquire) != 0;
}

void wait_for(Shared& sh, std::int64_t code) {
  std::uint8_t& flag = sh.finished[code];
  if (is_finished(flag)) return;
  sh.finishing.wait(code, [&] { return is_finished(flag) || sh.stop.load(std::memory_order_relaxed); });
  if (!is_finished(flag)) throw Abandoned{};
}

void set_finished(Shared& sh, std::int64_t code) {
  std::atomic_ref<std::uint8_t>(sh.finished[code]).store(1, std::memory_order_release);
  sh.finishing.notify(code);
}

void give_up(Shared& sh) {
  sh.stop.store(true);
  sh.finishing.notify_all();
}

// A thread's storage: the table of a block, the marks of the codes in it
// (with the number of marks before each word, which gives a code its row),
// and, for an animal whose ancestry does not fit a table, the arrays of a
// traversal by itself (obtained when first needed).
struct ThreadWork {
  CodeMarks marks;                   // the codes of the table, and their rows
  WorkArray<std::int32_t> codes;     // the block's ancestry as found
  WorkArray<std::int32_t> sire_of;   // their records, read as they were found
  WorkArray<std::int32_t> dam_of;
  WorkArray<float> dvar_of;
  WorkArray<std::int32_t> late;      // those whose animals were not finished yet
  std::int32_t lates = 0;
  WorkArray<LocalRecord> record;     // rows 0 .. count
  SweepList list;                    // a group's rows and weights
  std::vector<std::int32_t> group_rows, group_end;  // the block's groups: their members' rows
  KernelChoice kernels;
  WorkArray<float> alone_weight;     // 0 .. n
  PendingCodes alone_pending;
  std::int32_t count = 0;            // rows of the table
  std::int32_t own = 0;              // the rows from the block before on
  std::int32_t lowest = std::numeric_limits<std::int32_t>::max();  // code of row 1
  InbcoeCounts counts;

  // 0 on success.
  int allocate(std::int64_t n, std::int32_t rows, int lanes) {
    if (marks.allocate(n) != 0 || codes.allocate(rows + 1u) != 0 ||
        sire_of.allocate(rows + 1u) != 0 || dam_of.allocate(rows + 1u) != 0 || dvar_of.allocate(rows + 1u) != 0 ||
        late.allocate(rows + 1u) != 0 ||
        record.allocate(rows + 1u) != 0 || list.allocate(rows, lanes) != 0)
      return 1;
    record[0] = {0, 0, 0.0f, 0};
    return 0;
  }
};

// Forgets the table.
void clear_table(ThreadWork& w) {
  for (std::int32_t q = 0; q < w.count; ++q) w.marks.clear_word_of(w.codes[q]);
  w.count = 0;
  w.lates = 0;
  w.lowest = std::numeric_limits<std::int32_t>::max();
}

// Enters the record of the row found q-th in the table's lists and marks
// its parents not yet there; false when the rows would be too many.
inline bool take_in(Shared& sh, ThreadWork& w, std::int64_t lo, std::int32_t q, std::int32_t& count) {
  const Node* const node = sh.node;
  const std::int32_t c = w.codes[q];
  const Node& a = node[c];
  w.sire_of[q] = a.sire;
  w.dam_of[q] = a.dam;
  w.lowest = std::min(w.lowest, c);
  // The variance factors of animals in the block are stored when their
  // turn comes; those of animals before it once they are finished.
  if (c >= lo) {
    w.dvar_of[q] = 0.0f;
  } else if (is_finished(sh.finished[c])) {
    w.dvar_of[q] = a.dvar;
  } else {
    w.late[w.lates++] = q;
  }
  for (const std::int32_t p : {a.sire, a.dam})
    if (p > 0 && !w.marks.marked(p)) {
      if (count == sh.rows) return false;
      w.marks.mark(p);
      w.codes[count++] = p;
    }
  return true;
}

// The same for all animals of lo .. last at once, which lets the records of
// many ancestors be read at the same time; false (nothing added) when they
// do not fit.
bool gather_all(Shared& sh, ThreadWork& w, std::int64_t lo, std::int64_t last) {
  const Node* const node = sh.node;
  const std::int32_t from = w.count;
  std::int32_t count = from;
  bool fits = true;
  for (std::int64_t i = lo; fits && i <= last; ++i)
    if (traversed(node, i)) {
      if (count == sh.rows) {
        fits = false;
      } else {  // i is no ancestor of an animal before it, so not yet marked
        w.marks.mark(i);
        w.codes[count++] = static_cast<std::int32_t>(i);
      }
    }
  constexpr std::int32_t ahead = 16;
  for (std::int32_t q = from; q < std::min(count, from + ahead); ++q) fetch_ahead(node + w.codes[q]);
  for (std::int32_t q = from; fits && q < count; ++q) {
    if (q + ahead < count) fetch_ahead(node + w.codes[q + ahead]);
    fits = take_in(sh, w, lo, q, count);
  }
  if (!fits) {
    for (std::int32_t q = from; q < count; ++q) w.marks.unmark(w.codes[q]);
    w.lates = 0;
    return false;
  }
  w.count = count;
  return true;
}

// Marks the joint ancestry of the traversed animals from lo on, as many as
// fit `rows` rows, up to code `last`; returns the block's last code.  The
// table of the thread's block before is kept (rows that no animal of this
// block reaches are never visited), and forgotten when a block's ancestry
// does not fit beside it.  When the first animal does not fit by itself, the
// block ends with it and `alone` is set.
std::int64_t gather(Shared& sh, ThreadWork& w, std::int64_t lo, std::int64_t last, bool& alone) {
  const Node* const node = sh.node;
  w.lates = 0;
  w.own = w.count;
  if (gather_all(sh, w, lo, last)) return last;
  if (w.count > 0) {  // again without the rows of the blocks before
    clear_table(w);
    w.own = 0;
    if (gather_all(sh, w, lo, last)) return last;
  }
  // Animal by animal, as many as fit.
  std::int32_t count = w.count;
  bool any = false;
  for (std::int64_t i = lo; i <= last; ++i) {
    if (!traversed(node, i)) continue;
    const std::int32_t from = count;
    bool fits = count < sh.rows;
    if (fits) {  // i is no ancestor of an animal before it, so not yet marked
      w.marks.mark(i);
      w.codes[count++] = static_cast<std::int32_t>(i);
    }
    for (std::int32_t q = from; fits && q < count; ++q) fits = take_in(sh, w, lo, q, count);
    if (!fits) {
      for (std::int32_t q = from; q < count; ++q) w.marks.unmark(w.codes[q]);
      while (w.lates > 0 && w.late[w.lates - 1] >= from) --w.lates;
      w.count = from;
      if (!any && w.own > 0) {  // again without the rows of the blocks before
        clear_table(w);
        count = 0;
        w.own = 0;
        --i;
        continue;
      }
      if (!any) {
        alone = true;
        return i;
      }
      return i - 1;
    }
    any = true;
  }
  w.count = count;
  return last;
}

// Rows for the marked codes in ascending code order, with their parents'
// rows; the variance factors of ancestors before the block (once their
// animals are finished).
void fill_table(Shared& sh, ThreadWork& w, std::int64_t hi) {
  if (w.count == 0) return;
  w.marks.rank(w.lowest, hi);
  for (std::int32_t k = 0; k < w.lates; ++k) {
    const std::int32_t q = w.late[k];
    wait_for(sh, w.codes[q]);
    w.dvar_of[q] = sh.node[w.codes[q]].dvar;
  }
  w.lates = 0;
  for (std::int32_t q = 0; q < w.count; ++q)
    w.record[w.marks.row(w.codes[q])] = {w.marks.row(w.sire_of[q]), w.marks.row(w.dam_of[q]), w.dvar_of[q], w.codes[q]};
}

// After the block lo .. hi: the variance factors of its animals in the table
// are kept for the blocks after it; the table is forgotten when it has grown
// beyond `keep` rows.
void after_block(Shared& sh, ThreadWork& w, std::int64_t lo, std::int32_t keep) {
  for (std::int32_t q = w.own; q < w.count; ++q)
    if (w.codes[q] >= lo) w.dvar_of[q] = sh.node[w.codes[q]].dvar;
  if (w.count > keep) clear_table(w);
}

// The traversal of an animal by itself, its ancestors all finished.
float by_itself(Shared& sh, ThreadWork& w, std::int64_t i) {
  if (w.alone_weight.size() == 0) {
    if (w.alone_weight.allocate(static_cast<std::size_t>(sh.n) + 1) != 0 || w.alone_pending.allocate(sh.n) != 0) {
      sh.storage_failed.store(true);
      give_up(sh);
      throw Abandoned{};
    }
    for (std::int64_t k = 0; k <= sh.n; ++k) w.alone_weight[k] = 0.0f;
  }
  for (std::int64_t k = sh.first; k < i; ++k) wait_for(sh, k);
  ++w.counts.alone;
  return static_cast<float>(ancestor_sum(i, sh.node, WeightsApart{w.alone_weight.data()}, w.alone_pending));
}

// Computes animals lo .. hi, the block's table filled: each animal once its
// parents are finished, the traversed ones in groups that share a sweep.  A
// group is swept when it is full, or before an animal whose parent is in
// it; the animals after its first member wait for it (their coefficients
// are stored in code order, so a full sib takes that of the animal before).
//
// The groups depend on the pedigree alone, so they are found first (the
// same way), and the rows each reaches are found for 64 groups at a time.
void plan_groups(Shared& sh, ThreadWork& w, std::int64_t lo, std::int64_t hi, bool alone) {
  const Node* const node = sh.node;
  w.group_rows.clear();
  w.group_end.clear();
  std::int64_t unfinished = lo;
  int members = 0;
  const auto close = [&](std::int64_t upto) {
    if (members > 0) w.group_end.push_back(static_cast<std::int32_t>(w.group_rows.size()));
    members = 0;
    unfinished = upto + 1;
  };
  for (std::int64_t i = lo; i <= hi; ++i) {
    if (node[i].sire >= unfinished) close(i - 1);
    if (!traversed(node, i)) {
      if (members == 0) close(i);
      continue;
    }
    if (alone && i == hi) {
      close(i - 1);
      unfinished = i + 1;
      continue;
    }
    w.group_rows.push_back(w.marks.row(i));
    if (++members == sh.lanes) close(i);
  }
  close(hi);
}

void compute_block(Shared& sh, ThreadWork& w, std::int64_t lo, std::int64_t hi, bool alone) {
  Node* const node = sh.node;
  float* const fcoef = sh.fcoef;
  std::int64_t unfinished = lo;  // the first animal not yet finished
  std::int32_t start[32];
  std::int64_t member[32];
  double sum[32];
  int members = 0;
  plan_groups(sh, w, lo, hi, alone);
  const int groups = static_cast<int>(w.group_end.size());
  int group = 0, batch = 0;  // the next group, the first of the batch reached
  const auto finish_to = [&](std::int64_t upto) {
    if (members > 0) {
      std::int32_t place[32];
      if (group == 0 || group - batch == 64) {
        batch = group;
        const int count = std::min(64, groups - group);
        const std::int32_t first = batch == 0 ? 0 : w.group_end[static_cast<std::size_t>(batch - 1)];
        std::int32_t end[64];
        for (int g = 0; g < count; ++g) end[g] = w.group_end[static_cast<std::size_t>(batch + g)] - first;
        const std::int32_t top = w.group_rows[static_cast<std::size_t>(end[count - 1] + first - 1)];
        w.list.reach(w.record.data(), top, w.group_rows.data() + first, end, count);
      }
      const std::int32_t rows = w.list.list_reached(w.record.data(), group - batch, start, members, place);
      ++group;
      if (rows < 0) {
        sh.storage_failed.store(true);
        give_up(sh);
        throw Abandoned{};
      }
      const ListedSweepFunction sweep = w.kernels.next();
      if (w.kernels.timing()) {
        const auto t = std::chrono::steady_clock::now();
        sweep(w.list.rows(), rows, w.list.weights(), place, members, sum);
        w.kernels.took(rows, std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count());
      } else {
        sweep(w.list.rows(), rows, w.list.weights(), place, members, sum);
      }
      w.counts.rows_visited += rows;
      ++w.counts.sweeps;
      w.counts.traversed += members;
    }
    int m = 0;
    for (std::int64_t c = unfinished; c <= upto; ++c) {
      if (m < members && member[m] == c) {
        fcoef[c] = static_cast<float>(sum[m++]);
      } else if (node[c].dam == 0) {
        fcoef[c] = 0.0f;
      } else {  // a full sib of the animal before it
        if (c - 1 < lo) wait_for(sh, c - 1);
        fcoef[c] = fcoef[c - 1];
      }
      set_finished(sh, c);
    }
    members = 0;
    unfinished = upto + 1;
  };
  for (std::int64_t i = lo; i <= hi; ++i) {
    const std::int64_t s = node[i].sire, d = node[i].dam;  // s >= d
    if (s >= unfinished) finish_to(i - 1);
    if (s < lo) wait_for(sh, s);
    if (d < lo) wait_for(sh, d);
    const float dv = variance_factor(fcoef[s], fcoef[d]);
    sh.dvar[i] = dv;
    node[i].dvar = dv;
    if (w.marks.marked(i)) w.record[w.marks.row(i)].dvar = dv;  // an ancestor of later animals of the block
    if (!traversed(node, i)) {
      if (members == 0) finish_to(i);
      continue;
    }
    if (alone && i == hi) {
      finish_to(i - 1);
      fcoef[i] = by_itself(sh, w, i);
      set_finished(sh, i);
      unfinished = i + 1;
      continue;
    }
    start[members] = w.marks.row(i);
    member[members++] = i;
    if (members == sh.lanes) finish_to(i);
  }
  finish_to(hi);
}

// Takes ranges of codes until none is left; after each block calls between().
template <class Between>
void run_ranges(Shared& sh, ThreadWork& w, Between between) {
  try {
    while (!sh.stop.load(std::memory_order_relaxed)) {
      std::int64_t lo = sh.next.fetch_add(sh.block, std::memory_order_relaxed);
      if (lo > sh.n) return;
      const std::int64_t last = std::min(sh.n, lo + sh.block - 1);
      while (lo <= last) {
        bool alone = false;
        const std::int64_t hi = gather(sh, w, lo, last, alone);
        ++w.counts.tables;
        w.counts.table_rows += w.count;
        fill_table(sh, w, hi);
        compute_block(sh, w, lo, hi, alone);
        after_block(sh, w, lo, sh.keep);
        lo = hi + 1;
        between();
      }
    }
  } catch (const Abandoned&) {
    // the run is given up; the thread that gave it up reports why
  }
}

void add_counts(InbcoeCounts& to, const InbcoeCounts& c) {
  to.traversed += c.traversed;
  to.sweeps += c.sweeps;
  to.rows_visited += c.rows_visited;
  to.tables += c.tables;
  to.table_rows += c.table_rows;
  to.alone += c.alone;
}

void compute_all(Reporter to, std::int32_t n, std::int32_t nknown, Node* node, float* dvar, float* fcoef,
                 Progress& progress, int threads, const InbcoeTuning& tuning) {
  // Unless one is asked for, every kernel takes 32 lanes and each thread
  // times them.  Wider groups reach more rows, but fewer a member: on 1M and
  // 5M animals on one core 32 lanes took 15 % less time than 16 with
  // AVX-512, 4 % with AVX2, as much with the plain kernel; 64 no less than 32.
  const SweepKernel kernel = tuning.kernel == SweepKernel::automatic || !kernel_available(tuning.kernel)
                                 ? SweepKernel::automatic
                                 : tuning.kernel;
  const int lanes = tuning.lanes == 8 || tuning.lanes == 16 || tuning.lanes == 32 ? tuning.lanes
                    : kernel == SweepKernel::automatic     ? 32
                                                           : natural_lanes(kernel);
  const bool float_adds = few_generations(to, node, n);
  const std::int32_t block = tuning.block > 0 ? tuning.block : usual_block;
  const std::int32_t rows = std::min({tuning.rows > 0 ? tuning.rows : usual_rows, usual_rows, n + 1});

  WorkArray<std::uint8_t> finished =
      local_array<std::uint8_t>(to, static_cast<std::size_t>(n) + 1, "the finished animals");
  // The unknown parent (code 0) and the animals that came with coefficients
  // count as finished.
  for (std::int64_t k = 0; k <= n; ++k) finished[k] = k <= nknown ? 1 : 0;

  // Work storage for as many threads as storage allows, the calling thread's
  // first (without it the run cannot go on).
  std::vector<ThreadWork> work(static_cast<std::size_t>(threads));
  int usable = 0;
  for (ThreadWork& w : work) {
    for (const SweepKernel k : {SweepKernel::plain, SweepKernel::avx2, SweepKernel::avx512})
      if (kernel == k || (kernel == SweepKernel::automatic && kernel_available(k)))
        w.kernels.offer(k, listed_sweep_function(k, lanes, float_adds));
    if (w.allocate(n, rows, lanes) != 0) {
      if (usable == 0) to.storage_failure("the ancestor tables (" + std::to_string(rows) + " rows)");
      break;
    }
    ++usable;
  }

  Shared sh{std::int64_t{nknown} + 1,
            n,
            node,
            dvar,
            fcoef,
            finished.data(),
            lanes,
            block,
            rows,
            std::min(rows, tuning.keep > 0 ? tuning.keep : usual_keep),
            {std::int64_t{nknown} + 1}};
  // The progress lines are written by the calling thread alone, in code
  // order, as the animals finished from the start on reach each count.
  std::int64_t reported = sh.first;
  const auto report = [&] {
    while (reported <= n && is_finished(sh.finished[reported])) progress.finished(to, reported++);
  };

  parallel::Threads helpers;
  std::exception_ptr failure;
  for (int t = 1; t < usable; ++t) {
    // Fewer threads than hoped for: the ones started and this one go on.
    if (!helpers.start([&sh, &w = work[static_cast<std::size_t>(t)]] { run_ranges(sh, w, [] {}); })) break;
  }
  try {
    run_ranges(sh, work[0], report);
  } catch (...) {
    failure = std::current_exception();  // a console line that could not be written
    give_up(sh);
  }
  helpers.join();
  if (failure) std::rethrow_exception(failure);
  if (sh.storage_failed.load()) {
    to.storage_failure("the traversal of an animal with a large ancestry (" + std::to_string(n + 1) + " codes)");
  }
  report();
  if (tuning.counts != nullptr) {
    for (int t = 0; t < usable; ++t) add_counts(*tuning.counts, work[static_cast<std::size_t>(t)].counts);
    tuning.counts->float_adds = float_adds;
    tuning.counts->kernel = work[0].kernels.kernel();
  }
}

}  // namespace

void inbcoe(Reporter to, std::int32_t n, std::int32_t nknown, std::span<std::int64_t> sire, std::span<std::int64_t> dam,
            std::span<float> dvar, std::span<float> fcoef) {
  int threads = 1;
  if (n >= threaded_from) threads = parallel::usable_threads();
  inbcoe(to, n, nknown, sire, dam, dvar, fcoef, threads);
}

void inbcoe(Reporter to, std::int32_t n, std::int32_t nknown, std::span<std::int64_t> sire, std::span<std::int64_t> dam,
            std::span<float> dvar, std::span<float> fcoef, int threads) {
  inbcoe(to, n, nknown, sire, dam, dvar, fcoef, threads, InbcoeTuning{});
}

void inbcoe(Reporter to, std::int32_t n, std::int32_t nknown, std::span<std::int64_t> sire, std::span<std::int64_t> dam,
            std::span<float> dvar, std::span<float> fcoef, int threads, const InbcoeTuning& tuning) {
  Progress progress(n);
  fcoef[0] = -1.0f;

  std::int64_t* const s = sire.data();
  std::int64_t* const d = dam.data();
  float* const dv = dvar.data();
  float* const f = fcoef.data();

  for (std::int64_t i = 1; i <= nknown; ++i) dv[i] = variance_factor(f[s[i]], f[d[i]]);
  // The larger parent code in the sire slot: an unknown sire then implies an
  // unknown dam, and the traversal takes the parents in that order.
  for (std::int64_t i = 1; i <= n; ++i)
    if (s[i] < d[i]) {
      const std::int64_t t = s[i];
      s[i] = d[i];
      d[i] = t;
    }
  if (n <= nknown) return;

  WorkArray<Node> node = local_array<Node>(to, static_cast<std::size_t>(n) + 1, "the ancestor records");
  node[0] = {0, 0, 0.0f, 0.0f};
  for (std::int64_t k = 1; k <= n; ++k)
    node[k] = {static_cast<std::int32_t>(s[k]), static_cast<std::int32_t>(d[k]), k <= nknown ? dv[k] : 0.0f, 0.0f};

  compute_all(to, n, nknown, node.data(), dv, f, progress, std::clamp(threads, 1, parallel::most_threads), tuning);
}

}  // namespace inb
