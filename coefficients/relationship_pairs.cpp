#include "coefficients/relationship_pairs.hpp"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <numeric>
#include <string>

#include "coefficients/pair_groups.hpp"
#include "support/records/reporter.hpp"
#include "support/system/parallel.hpp"

namespace inb {
namespace {

// A sweep takes a few first-list animals, each with the same eight
// second-list animals: their joint ancestry is smaller than that of fewer
// first-list animals with more second-list ones.
constexpr std::int64_t pair_width = 8;
// A task: the first-list animals of one sweep with this many groups of
// second-list animals, handed out in turn; the rows of the first-list
// animals' ancestry are found once for all of them.
constexpr std::int64_t columns_per_task = 32;
// The rows of each group's second-list animals are found once for all
// first-list animals when they take no more storage than this.
constexpr std::size_t most_column_bytes = std::size_t{64} << 20;
// The animals of a list put in order together (their search takes up to
// 600 bytes each), and the sweeps an animal must go through for its list to
// be put in order.
constexpr std::int64_t grouped_at_once = 4096;
constexpr std::int64_t sweeps_worth_ordering = 16;

std::size_t at(std::int64_t i) { return static_cast<std::size_t>(i); }

}  // namespace

// One block: its first first-list animal, its rows, where its coefficients
// go, and its tasks.
struct RelationshipPairs::Job {
  std::int64_t a0 = 0, rows = 0, strips = 0, chunks = 0, tasks = 0;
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
      workers_(to, sub_, first * second),
      rows_per_block_(std::clamp<std::int64_t>(pairs_per_block / second, 1, first)),
      across_(std::max<std::int64_t>(1, workers_.lanes() / pair_width)),
      width_(workers_.lanes() / across_),
      columns_((second + width_ - 1) / width_) {
  obtain_storage(
      to, [&] { return "the order of the computation of " + std::to_string(first + second) + " animals"; },
      [&] { arrange(); });
  obtain_storage(
      to, [&] { return "the second list of the pair file (" + std::to_string(second) + " animals)"; },
      [&] {
        // The same for every first-list animal a second-list animal is paired with.
        second_root_.reserve(at(second));
        for (std::int64_t b = 0; b < second; ++b)
          second_root_.push_back(root_of_one_plus_f(sub_, work_code_[at(first + b)]));
      });
  obtain_storage(
      to, [&] { return "the relationship coefficients of " + std::to_string(second) + " pairs"; },
      [&] {
        for (std::vector<float>& b : buffer_) b.resize(at(rows_per_block_ * second));
      });
  if (ListedPairSweeps* const group = workers_.sweeps(0)) {
    const std::size_t words = group->words();
    if (at(columns_) * words * sizeof(std::uint64_t) <= most_column_bytes &&
        column_rows_.allocate(at(columns_) * words) == 0) {
      // On the threads with sweeps, a column at a time.
      std::atomic<std::int64_t> next{0};
      auto fill = [this, words, &next](std::size_t t) {
        ListedPairSweeps& g = *workers_.sweeps(t);
        for (std::int64_t c; (c = next.fetch_add(1, std::memory_order_relaxed)) < columns_;) {
          std::uint64_t* const set = column_rows_.data() + at(c) * words;
          std::fill_n(set, words, std::uint64_t{0});
          g.mark(set, work_code_.data() + first_ + c * width_,
                 static_cast<int>(std::min(width_, second_ - c * width_)));
        }
      };
      parallel::Threads helpers;
      for (std::size_t t = 1;
           t < workers_.threads() && workers_.sweeps(t) != nullptr && static_cast<std::int64_t>(t) < columns_; ++t)
        if (!helpers.start([&fill, t] { fill(t); })) break;
      fill(0);
      helpers.join();
    }
    // A set of the first-list animals' rows for each thread with sweeps.
    first_rows_.resize(workers_.threads());
    for (std::size_t t = 0; t < first_rows_.size() && workers_.sweeps(t) != nullptr; ++t)
      if (first_rows_[t].allocate(words) != 0) break;
  }
}

// The order of the computation: each list in pieces of at most
// grouped_at_once animals (the first list's within its blocks, whose
// coefficients go to the writer together), each piece in runs of the
// animals a sweep takes.  The search for the runs costs about as much as the
// rows saved for one animal in 10 sweeps, so a list is put in order only
// when each of its animals goes through more sweeps than that.
void RelationshipPairs::arrange() {
  order_.resize(code_.size());
  std::iota(order_.begin(), order_.end(), std::int64_t{0});
  struct Piece {
    std::int64_t start, count, size;
  };
  std::vector<Piece> pieces;
  auto cut = [&pieces](std::int64_t start, std::int64_t count, std::int64_t size) {
    const std::int64_t most = grouped_at_once / size * size;
    for (std::int64_t k = 0; k < count; k += most) pieces.push_back({start + k, std::min(most, count - k), size});
  };
  if (workers_.sweeps(0) != nullptr) {
    if ((first_ + across_ - 1) / across_ >= sweeps_worth_ordering) cut(first_, second_, width_);
    if (columns_ >= sweeps_worth_ordering)
      for (std::int64_t a0 = 0; a0 < first_; a0 += rows_per_block_)
        cut(a0, std::min(rows_per_block_, first_ - a0), across_);
  }
  std::atomic<std::size_t> next{0};
  auto arrange_pieces = [this, &pieces, &next] {
    // A thread without room for its scratch leaves the pieces it would have
    // taken to the others (in the end to the lists' own order); nothing it
    // does here may throw, as it may run on a thread of the pool.
    WorkArray<std::int32_t> seen;
    std::vector<std::int64_t> order;
    try {
      order.reserve(at(grouped_at_once));  // every piece fits: resize takes no storage
    } catch (const std::bad_alloc&) {
      return;
    }
    for (std::size_t k; (k = next.fetch_add(1, std::memory_order_relaxed)) < pieces.size();) {
      if (seen.size() == 0) {
        if (seen.allocate(at(sub_.m) + 1) != 0) return;  // these pieces keep the order of the lists
        std::fill_n(seen.data(), seen.size(), -1);
      }
      const Piece& piece = pieces[k];
      order.resize(at(piece.count));
      group_by_ancestry(sub_, std::span<const std::int64_t>(code_).subspan(at(piece.start), at(piece.count)),
                        static_cast<int>(piece.size), order, seen.span());
      for (std::int64_t i = 0; i < piece.count; ++i) order_[at(piece.start + i)] = piece.start + order[at(i)];
    }
  };
  parallel::Threads helpers;
  for (std::size_t t = 1; t < workers_.threads() && t < pieces.size(); ++t)
    if (!helpers.start(arrange_pieces)) break;
  arrange_pieces();
  helpers.join();
  work_code_.resize(code_.size());
  for (std::size_t k = 0; k < code_.size(); ++k) work_code_[k] = code_[at(order_[k])];
}

// Where the coefficient of the job's rth first-list animal and the bth
// second-list animal, in the order of the computation, goes.
float* RelationshipPairs::slot(const Job& job, std::int64_t r, std::int64_t b) const {
  return job.out + (order_[at(job.a0 + r)] - job.a0) * second_ + (order_[at(first_ + b)] - first_);
}

void RelationshipPairs::prepare(Job& job, std::int64_t a0, float* out) const {
  job.a0 = a0;
  job.rows = std::min(rows_per_block_, first_ - a0);
  job.strips = (job.rows + across_ - 1) / across_;
  job.chunks = (columns_ + columns_per_task - 1) / columns_per_task;
  job.tasks = job.strips * job.chunks;
  job.out = out;
  job.next.store(0);
}

float RelationshipPairs::coefficient_of(RelationshipWorkspace& w, std::int64_t a, std::int64_t b) {
  const std::int64_t code_a = work_code_[at(a)];
  const std::int64_t code_b = work_code_[at(first_ + b)];
  return relationship_of(pair_inbreeding(w, sub_.fcoef.span(), code_a, code_b), root_of_one_plus_f(sub_, code_a),
                         second_root_[at(b)]);
}

// The first-list animals r0 .. r1-1 of the job (one sweep's) with the
// second-list animals of columns c0 .. c1-1.
void RelationshipPairs::sweep(std::size_t t, const Job& job, std::int64_t r0, std::int64_t r1, std::int64_t c0,
                              std::int64_t c1) {
  RelationshipWorkspace& w = workers_.workspace(t);
  ListedPairSweeps* const group = workers_.sweeps(t);
  std::uint64_t* const first_rows = t < first_rows_.size() ? first_rows_[t].data() : nullptr;
  if (group == nullptr || first_rows == nullptr) {
    for (std::int64_t r = r0; r < r1; ++r)
      for (std::int64_t b = c0 * width_; b < std::min(second_, c1 * width_); ++b)
        *slot(job, r, b) = coefficient_of(w, job.a0 + r, b);
    return;
  }
  const int firsts = static_cast<int>(r1 - r0);
  std::fill_n(first_rows, group->words(), std::uint64_t{0});
  group->mark(first_rows, work_code_.data() + job.a0 + r0, firsts);
  constexpr int most = ListedPairSweeps::most_lanes;
  std::int64_t code_a[most], code_b[most];
  float f[most];
  for (std::int64_t c = c0; c < c1; ++c) {
    const std::int64_t b0 = c * width_, b1 = std::min(second_, b0 + width_);
    const int count = static_cast<int>(b1 - b0);
    for (int i = 0; i < firsts; ++i)
      for (int j = 0; j < count; ++j) {
        code_a[i * count + j] = work_code_[at(job.a0 + r0 + i)];
        code_b[i * count + j] = work_code_[at(first_ + b0 + j)];
      }
    const std::uint64_t* const column_rows =
        column_rows_.size() != 0 ? column_rows_.data() + at(c) * group->words() : nullptr;
    if (group->pair_inbreeding(sub_.fcoef.span(), code_a, code_b, firsts * count, f, first_rows, column_rows)) {
      for (int i = 0; i < firsts; ++i) {
        const float root_a = root_of_one_plus_f(sub_, code_a[i * count]);
        for (int j = 0; j < count; ++j)
          *slot(job, r0 + i, b0 + j) = relationship_of(f[i * count + j], root_a, second_root_[at(b0 + j)]);
      }
    } else {  // no storage for the sweep's weights: one pair at a time
      for (std::int64_t r = r0; r < r1; ++r)
        for (std::int64_t b = b0; b < b1; ++b) *slot(job, r, b) = coefficient_of(w, job.a0 + r, b);
    }
  }
}

void RelationshipPairs::work_through(std::size_t t, Job& job) {
  for (std::int64_t task; (task = job.next.fetch_add(1, std::memory_order_relaxed)) < job.tasks;) {
    const std::int64_t r0 = task / job.chunks * across_, r1 = std::min(job.rows, r0 + across_);
    const std::int64_t c0 = task % job.chunks * columns_per_task, c1 = std::min(columns_, c0 + columns_per_task);
    sweep(t, job, r0, r1, c0, c1);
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
