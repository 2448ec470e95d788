#include "coefficients/inbcoe.hpp"

#include <algorithm>
#include <atomic>
#include <exception>
#include <thread>
#include <vector>

#include "coefficients/ancestor_chain.hpp"
#include "support/layout.hpp"
#include "support/messages.hpp"
#include "support/storage.hpp"
#include "support/platform.hpp"

namespace inb {

namespace {

// The records the traversal reads: codes fit in 32 bits (n is a 32-bit count).
using Node = CompactAncestorNode;

// Animals handed to a thread at a time, in code order.
constexpr std::int64_t chunk = 128;
// Below this many animals one thread does it all.
constexpr std::int32_t threaded_from = 50000;
// The most threads used: every one has work arrays of 4 bytes per animal
// and more.
constexpr int most_threads = 16;

// Progress lines from 80 % of a large pedigree on (the single-precision
// 0.8 is 13421773 / 16777216), from the 100,000th animal otherwise; one after
// every 10,000th animal from there.
class Progress {
 public:
  explicit Progress(std::int32_t n) : threshold_(n > 200000 ? std::int64_t{n} * 13421773 / 16777216 : 100000) {}
  void finished(Io& io, std::int64_t i) {
    if (i % 10000 == 0 && i >= threshold_) {
      ++printed_;
      io.writefixed(6, layouts::A_I10, {printed_ == 1 ? msg::progress_first : msg::progress_next, i});
    }
  }

 private:
  std::int64_t threshold_;
  std::int64_t printed_ = 0;
};

// The coefficient and variance factor of animal i, its parents (and, for a
// full sib just before it, that animal) finished.
template <class Weights>
void compute(std::int64_t i, Node* node, float* dvar, float* fcoef, Weights weight, PendingCodes& pending) {
  const std::int64_t s = node[i].sire;
  const std::int64_t d = node[i].dam;
  const float dv = variance_factor(fcoef[s], fcoef[d]);
  dvar[i] = dv;
  node[i].dvar = dv;
  if (s == 0 || d == 0)
    fcoef[i] = 0.0f;
  else if (node[i - 1].sire == s && node[i - 1].dam == d)  // a full sib just before
    fcoef[i] = fcoef[i - 1];
  else
    fcoef[i] = static_cast<float>(ancestor_sum(i, node, weight, pending));
}

// Several threads: each takes the next chunk of codes and computes its
// animals in order, each animal once its parents are finished (parents come
// before offspring, so the lowest unfinished animal never waits and the
// whole never stalls).  An animal's coefficient depends only on the
// finished records of its ancestors, so the results are those of one thread
// going through the codes in order.
struct Shared {
  std::int64_t first, n;
  Node* node;
  float* dvar;
  float* fcoef;
  std::uint8_t* finished;  // 1 when the animal's coefficient and variance factor are stored
  std::atomic<std::int64_t> next;
  std::atomic<bool> stop{false};
};

struct ThreadWork {
  WorkArray<float> weight;
  PendingCodes pending;
};

bool is_finished(std::uint8_t& flag) {
  return std::atomic_ref<std::uint8_t>(flag).load(std::memory_order_acquire) != 0;
}

void wait_for(std::uint8_t& flag) {
  for (int spins = 0; !is_finished(flag); ++spins)
    if (spins > 64) std::this_thread::yield();
}

// Computes chunks until none is left; after each chunk calls between().
template <class Between>
void run_chunks(Shared& sh, ThreadWork& work, Between between) {
  const WeightsApart weight{work.weight.data()};
  Node* const node = sh.node;
  while (!sh.stop.load(std::memory_order_relaxed)) {
    const std::int64_t lo = sh.next.fetch_add(chunk, std::memory_order_relaxed);
    if (lo > sh.n) return;
    const std::int64_t hi = std::min(sh.n, lo + chunk - 1);
    for (std::int64_t i = lo; i <= hi; ++i) {
      const std::int64_t s = node[i].sire, d = node[i].dam;
      wait_for(sh.finished[s]);
      wait_for(sh.finished[d]);
      if (d != 0 && node[i - 1].sire == s && node[i - 1].dam == d) wait_for(sh.finished[i - 1]);
      compute(i, node, sh.dvar, sh.fcoef, weight, work.pending);
      std::atomic_ref<std::uint8_t>(sh.finished[i]).store(1, std::memory_order_release);
    }
    between();
  }
}

void in_threads(Io& io, std::int32_t n, std::int32_t nknown, Node* node, float* dvar, float* fcoef,
                Progress& progress, int threads) {
  WorkArray<std::uint8_t> finished =
      local_array<std::uint8_t>(io, static_cast<std::size_t>(n) + 1, "the finished animals");
  // The unknown parent (code 0) and the animals that came with coefficients
  // count as finished.
  for (std::int64_t k = 0; k <= n; ++k) finished[k] = k <= nknown ? 1 : 0;

  // Work arrays for as many threads as storage allows, the calling thread's
  // first (without them the run cannot go on).
  std::vector<ThreadWork> work(static_cast<std::size_t>(threads));
  int usable = 0;
  for (ThreadWork& w : work) {
    if (usable == 0) {
      w.weight = local_array<float>(io, static_cast<std::size_t>(n) + 1, "the ancestor weights");
      w.pending.obtain(io, n);
    } else if (w.weight.allocate(static_cast<std::size_t>(n) + 1) != 0 || w.pending.allocate(n) != 0) {
      break;
    }
    ++usable;
  }

  Shared sh{std::int64_t{nknown} + 1, n, node, dvar, fcoef, finished.data(), {std::int64_t{nknown} + 1}};
  // The progress lines are written by the calling thread alone, in code
  // order, as the animals finished from the start on reach each count.
  std::int64_t reported = sh.first;
  auto report = [&] {
    while (reported <= n && is_finished(sh.finished[reported])) progress.finished(io, reported++);
  };

  std::vector<std::thread> helpers;
  std::exception_ptr failure;
  try {
    for (int t = 1; t < usable; ++t)
      helpers.emplace_back([&sh, &w = work[static_cast<std::size_t>(t)], n] {
        for (std::int64_t k = 0; k <= n; ++k) w.weight[k] = 0.0f;
        run_chunks(sh, w, [] {});
      });
  } catch (...) {
    // fewer threads than hoped for: the ones started and this one go on
  }
  try {
    for (std::int64_t k = 0; k <= n; ++k) work[0].weight[k] = 0.0f;
    run_chunks(sh, work[0], report);
  } catch (...) {
    failure = std::current_exception();  // a console line that could not be written
    sh.stop.store(true);
  }
  for (std::thread& t : helpers) t.join();
  if (failure) std::rethrow_exception(failure);
  report();
}

}  // namespace

void inbcoe(Io& io, std::int32_t n, std::int32_t nknown, std::span<std::int64_t> sire, std::span<std::int64_t> dam,
            std::span<float> dvar, std::span<float> fcoef) {
  int threads = 1;
  if (n >= threaded_from) threads = std::clamp(static_cast<int>(platform::available_cores()), 1, most_threads);
  inbcoe(io, n, nknown, sire, dam, dvar, fcoef, threads);
}

void inbcoe(Io& io, std::int32_t n, std::int32_t nknown, std::span<std::int64_t> sire, std::span<std::int64_t> dam,
            std::span<float> dvar, std::span<float> fcoef, int threads) {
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

  WorkArray<Node> node = local_array<Node>(io, static_cast<std::size_t>(n) + 1, "the ancestor records");
  node[0] = {0, 0, 0.0f, 0.0f};
  for (std::int64_t k = 1; k <= n; ++k)
    node[k] = {static_cast<std::int32_t>(s[k]), static_cast<std::int32_t>(d[k]), k <= nknown ? dv[k] : 0.0f, 0.0f};

  if (threads > 1 && n - nknown > chunk) {
    in_threads(io, n, nknown, node.data(), dv, f, progress, std::min(threads, most_threads));
    return;
  }
  PendingCodes pending;
  pending.obtain(io, n);
  for (std::int64_t i = std::int64_t{nknown} + 1; i <= n; ++i) {
    compute(i, node.data(), dv, f, WeightsInNodes{node.data()}, pending);
    progress.finished(io, i);
  }
}

}  // namespace inb
