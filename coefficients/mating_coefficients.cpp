/*
 * Computes, for each pair of codes, the inbreeding coefficient of its offspring and from it the
 * relationship of the two animals. A sorted index is cut into tasks that the threads claim from
 * one shared counter. Each thread works in its own workspace and writes only its own pairs'
 * results, so no lock is needed.
 */
#include "coefficients/mating_coefficients.hpp"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <numeric>
#include <vector>

#include "coefficients/pairing.hpp"
#include "coefficients/rlscoe.hpp"
#include "support/system/parallel.hpp"

namespace inb {

// The matings are taken in groups of one sweep in the order of their codes
// (matings of one sire share most of their ancestry).
void mating_coefficients(Reporter to, const Ancestry& sub, std::span<const std::int64_t> codes, std::span<float> f,
                         std::span<float> r) {
  // The first codes of all pairs come before the second ones: with n = 3, pair 1 is code[1] and
  // code[4].
  const std::size_t n = codes.size() / 2;
  const std::int64_t* const code = codes.data();
  std::vector<std::int64_t> order(n);
  std::iota(order.begin(), order.end(), std::int64_t{0});
  std::sort(order.begin(), order.end(), [&](std::int64_t a, std::int64_t b) {
    return code[a] != code[b] ? code[a] < code[b]
                              : code[n + static_cast<std::size_t>(a)] < code[n + static_cast<std::size_t>(b)];
  });
  PairWorkers workers(to, sub, static_cast<std::int64_t>(n));
  const std::int64_t width = workers.lanes();
  constexpr std::int64_t groups_per_task = 16;
  const std::int64_t per_task = width * groups_per_task;
  const auto total = static_cast<std::int64_t>(n);
  // Rounded up: at 64 lanes a task holds 1024 pairs, so 2500 pairs make 3 tasks, the last of 452.
  const std::int64_t tasks = (total + per_task - 1) / per_task;
  std::atomic<std::int64_t> next{0};

  auto work_through = [&](std::size_t t) {
    RelationshipWorkspace& w = workers.workspace(t);
    ListedPairSweeps* const group = workers.sweeps(t);
    std::int64_t a[ListedPairSweeps::most_lanes], b[ListedPairSweeps::most_lanes];
    float out[ListedPairSweeps::most_lanes];
    for (std::int64_t task; (task = next.fetch_add(1, std::memory_order_relaxed)) < tasks;) {
      const std::int64_t end = std::min(total, (task + 1) * per_task);
      for (std::int64_t k0 = task * per_task; k0 < end; k0 += width) {
        const int count = static_cast<int>(std::min(width, end - k0));
        for (int j = 0; j < count; ++j) {
          const auto k = static_cast<std::size_t>(order[static_cast<std::size_t>(k0 + j)]);
          a[j] = code[k];
          b[j] = code[n + k];
        }
        // A refused group leaves out unfilled, so all its pairs are then computed singly.
        if (group == nullptr || !group->pair_inbreeding(sub.fcoef.span(), a, b, count, out)) {
          for (int j = 0; j < count; ++j) out[j] = pair_inbreeding(w, sub.fcoef.span(), a[j], b[j]);
        }
        for (int j = 0; j < count; ++j) {
          const auto k = static_cast<std::size_t>(order[static_cast<std::size_t>(k0 + j)]);
          // k is the pair's place in the input, so sorting does not show in the results.
          f[k] = out[j];
          r[k] = relationship_of(out[j], root_of_one_plus_f(sub, a[j]), root_of_one_plus_f(sub, b[j]));
        }
      }
    }
  };
  parallel::Threads helpers;
  // If a thread cannot be started, those running, this one included, take its tasks.
  for (std::size_t t = 1; t < workers.threads() && static_cast<std::int64_t>(t) < tasks; ++t)
    if (!helpers.start([&work_through, t] { work_through(t); })) break;
  work_through(0);
  // The helpers use this function's locals and must end before it returns.
  helpers.join();
}

}  // namespace inb
