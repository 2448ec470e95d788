#include "coefficients/relationship_pairs.hpp"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <string>

#include "support/records/reporter.hpp"
#include "support/system/parallel.hpp"

namespace inb {
namespace {

// A task: up to this many first-list animals with one group of second-list
// animals (one sweep wide), handed out in turn.
constexpr std::int64_t rows_per_task = 32;
// A sweep takes two first-list animals, each with the same half a sweep of
// second-list animals: their joint ancestry is smaller than that of one with
// twice as many (10^4 x 10^3 pairs of a dairy pedigree took 15 % less time
// than with one, 8 % less than with four).
constexpr std::int64_t across = 2;

std::size_t at(std::int64_t i) { return static_cast<std::size_t>(i); }

}  // namespace

// One block: its first first-list animal, its rows, where its coefficients
// go, and its tasks.
struct RelationshipPairs::Job {
  std::int64_t a0 = 0, rows = 0, strips = 0, tasks = 0;
  float* out = nullptr;
  std::atomic<std::int64_t> next{0};
};

RelationshipPairs::RelationshipPairs(Reporter to, std::span<const std::int64_t> sire, std::span<const std::int64_t> dam,
                                     std::span<const float> dvar, std::span<const float> fcoef,
                                     std::vector<std::int64_t> codes, std::int64_t first, std::int64_t second,
                                     std::span<std::int64_t> map, std::int64_t pairs_per_block)
    : code_(std::move(codes)),
      first_(first),
      second_(second),
      // The traversals work on the pairs' ancestry alone.
      sub_(ancestry_of(to, sire, dam, dvar, fcoef, code_, map)),
      second_root_(obtain_storage(
          to, [&] { return "the second list of the pair file (" + std::to_string(second) + " animals)"; },
          [&] {
            // The same for every first-list animal a second-list animal is paired with.
            std::vector<float> roots;
            roots.reserve(at(second));
            for (std::int64_t b = 0; b < second; ++b) roots.push_back(root_of_one_plus_f(sub_, code_[at(first + b)]));
            return roots;
          })),
      workers_(to, sub_, first * second),
      rows_per_block_(std::clamp<std::int64_t>(pairs_per_block / second, 1, first)),
      width_(workers_.lanes() / across),
      columns_((second + width_ - 1) / width_) {
  obtain_storage(
      to, [&] { return "the relationship coefficients of " + std::to_string(second) + " pairs"; },
      [&] {
        for (std::vector<float>& b : buffer_) b.resize(at(rows_per_block_ * second));
      });
}

void RelationshipPairs::prepare(Job& job, std::int64_t a0, float* out) const {
  job.a0 = a0;
  job.rows = std::min(rows_per_block_, first_ - a0);
  job.strips = (job.rows + rows_per_task - 1) / rows_per_task;
  job.tasks = columns_ * job.strips;
  job.out = out;
  job.next.store(0);
}

float RelationshipPairs::coefficient_of(RelationshipWorkspace& w, std::int64_t a, std::int64_t b) {
  const std::int64_t code_a = code_[at(a)];
  const std::int64_t code_b = code_[at(first_ + b)];
  return relationship_of(pair_inbreeding(w, sub_.fcoef.span(), code_a, code_b), root_of_one_plus_f(sub_, code_a),
                         second_root_[at(b)]);
}

// Going through the first-list animals with the same second-list ones keeps
// their joint ancestry in the processor's caches from one sweep to the next.
void RelationshipPairs::sweep(PairSweeps& group, const Job& job, std::int64_t r0, std::int64_t r1, std::int64_t b0,
                              std::int64_t b1) {
  std::int64_t code_a[16], code_b[16];
  float f[16];
  const int count = static_cast<int>(b1 - b0);
  for (std::int64_t r = r0; r < r1; r += across) {
    const int firsts = static_cast<int>(std::min(across, r1 - r));
    for (int i = 0; i < firsts; ++i)
      for (int j = 0; j < count; ++j) {
        code_a[i * count + j] = code_[at(job.a0 + r + i)];
        code_b[i * count + j] = code_[at(first_ + b0 + j)];
      }
    group.pair_inbreeding(sub_.fcoef.span(), code_a, code_b, firsts * count, f);
    for (int i = 0; i < firsts; ++i) {
      const float root_a = root_of_one_plus_f(sub_, code_a[i * count]);
      float* const out = job.out + (r + i) * second_ + b0;
      for (int j = 0; j < count; ++j) out[j] = relationship_of(f[i * count + j], root_a, second_root_[at(b0 + j)]);
    }
  }
}

void RelationshipPairs::work_through(std::size_t t, Job& job) {
  RelationshipWorkspace& w = workers_.workspace(t);
  PairSweeps* const group = workers_.sweeps(t);
  for (std::int64_t task; (task = job.next.fetch_add(1, std::memory_order_relaxed)) < job.tasks;) {
    const std::int64_t b0 = task / job.strips * width_, b1 = std::min(second_, b0 + width_);
    const std::int64_t r0 = task % job.strips * rows_per_task, r1 = std::min(job.rows, r0 + rows_per_task);
    if (group != nullptr) {
      sweep(*group, job, r0, r1, b0, b1);
    } else {
      for (std::int64_t r = r0; r < r1; ++r)
        for (std::int64_t b = b0; b < b1; ++b) job.out[r * second_ + b] = coefficient_of(w, job.a0 + r, b);
    }
  }
}

void RelationshipPairs::compute(const Block& block) {
  // Computes a job on the threads while `meanwhile` runs on this one, which
  // then takes its share.
  auto compute_job = [&](Job& job, auto&& meanwhile) {
    parallel::Threads helpers;
    for (std::size_t t = 1; t < workers_.threads() && static_cast<std::int64_t>(t) < job.tasks; ++t) {
      // When no more threads start, those started and this one share the block.
      if (!helpers.start([this, &job, t] { work_through(t, job); })) break;
    }
    meanwhile();
    work_through(0, job);
    helpers.join();
  };
  auto hand_over = [&](const Job& job) {
    block(job.a0, job.rows, std::span<const float>(job.out, at(job.rows * second_)));
  };
  Job jobs[2];
  prepare(jobs[0], 0, buffer_[0].data());
  compute_job(jobs[0], [] {});
  for (int k = 0;; k = 1 - k) {
    const std::int64_t a0 = jobs[k].a0 + jobs[k].rows;
    if (a0 >= first_) {
      hand_over(jobs[k]);
      break;
    }
    prepare(jobs[1 - k], a0, buffer_[1 - k].data());
    compute_job(jobs[1 - k], [&] { hand_over(jobs[k]); });
  }
}

// The smaller code in the dam slot (the two were exchanged when the
// first-list animal had it), the first-list animal put back in the sire slot.
void RelationshipPairs::leave_last_pair(std::int64_t n, std::span<std::int64_t> sire, std::span<std::int64_t> dam,
                                        std::span<float> dvar, std::span<float> fcoef) {
  const std::size_t virtual_offspring = at(n + 1);
  const std::int64_t last_a = code_[at(first_ - 1)];
  const std::int64_t last_b = code_[at(first_ + second_ - 1)];
  const std::int64_t hi = std::max(last_a, last_b), lo = std::min(last_a, last_b);
  sire[virtual_offspring] = sub_.code[at(last_a)];
  dam[virtual_offspring] = sub_.code[at(lo)];
  dvar[virtual_offspring] = variance_factor(sub_.fcoef[at(hi)], sub_.fcoef[at(lo)]);
  fcoef[virtual_offspring] = pair_inbreeding(workers_.workspace(0), sub_.fcoef.span(), last_a, last_b);
  fcoef[0] = -1.0f;
}

}  // namespace inb
