#include "coefficients/rlscoe.hpp"

#include <algorithm>
#include <new>
#include <stdexcept>

namespace inb {

RelationshipWorkspace::RelationshipWorkspace(Reporter to, std::int32_t n) : n_(n) {
  node_ = local_array<AncestorNode>(to, static_cast<std::size_t>(n) + 2, "the ancestor records");
  pending_.obtain(to, n);
}

bool RelationshipWorkspace::try_obtain(std::int32_t n) {
  n_ = n;
  copied_ = false;
  return node_.allocate(static_cast<std::size_t>(n) + 2) == 0 && pending_.allocate(n) == 0;
}

void RelationshipWorkspace::copy_pedigree(std::span<const std::int64_t> sire, std::span<const std::int64_t> dam,
                                          std::span<const float> dvar) {
  AncestorNode* const node = node_.data();
  node[0] = {0, 0, 0.0f, 0.0f};
  for (std::int64_t k = 1; k <= n_; ++k) node[k] = {sire[k], dam[k], dvar[k], 0.0f};
  copied_ = true;
}

float pair_inbreeding(RelationshipWorkspace& work, std::span<const float> fcoef, std::int64_t a, std::int64_t b) {
  if (!work.copied_) throw std::logic_error("pair_inbreeding: the workspace holds no pedigree");
  const std::int64_t v = std::int64_t{work.n_} + 1;
  const std::int64_t s = a < b ? b : a, d = a < b ? a : b;
  AncestorNode* const node = work.node_.data();
  // The virtual offspring starts the traversal with weight 1; only its
  // ancestors, all of code n or less, are ever pending.
  node[v] = {s, d, variance_factor(fcoef[s], fcoef[d]), 0.0f};
  return static_cast<float>(ancestor_sum(v, node, WeightsInNodes{node}, work.pending_));
}

bool PairSweeps::try_obtain(std::int32_t n, SweepKernel kernel, int lanes, bool any_size) {
  if (bytes_for(n) == 0) return false;
  kernel_ = kernel == SweepKernel::automatic || !kernel_available(kernel) ? best_kernel() : kernel;
  lanes_ = lanes == 8 || lanes == 16 ? lanes : natural_lanes(kernel_);
  n_ = n;
  sweep_ = nullptr;
  const std::size_t rows = static_cast<std::size_t>(n) + 1 + static_cast<std::size_t>(lanes_);
  if (record_.allocate(rows) != 0 || weight_.allocate(rows * static_cast<std::size_t>(lanes_)) != 0)
    return false;
  rows_pending_.reset();
  if (!any_size && rows < static_cast<std::size_t>(PendingRows::most_rows)) {
    try {
      rows_pending_ = std::make_unique<PendingRows>();
    } catch (const std::bad_alloc&) {
      return false;
    }
  } else if (pending_.allocate(static_cast<std::int64_t>(rows)) != 0) {
    return false;
  }
  for (std::size_t k = 0; k < weight_.size(); ++k) weight_[k] = 0.0f;
  return true;
}

long long PairSweeps::bytes_for(std::int32_t n) {
  const long long rows = n + 17LL;
  const long long bytes =
      rows * (static_cast<long long>(sizeof(LocalRecord)) + 4LL * natural_lanes(SweepKernel::automatic)) + rows / 8 + 64;
  return bytes <= most_bytes ? bytes : 0;
}

void PairSweeps::copy_pedigree(std::span<const std::int64_t> sire, std::span<const std::int64_t> dam,
                               std::span<const float> dvar) {
  // The longest line of descent, kept in the code field while the records
  // are copied, decides how the weights may be added.
  LocalRecord* const r = record_.data();
  r[0] = {0, 0, 0.0f, 0};
  int deepest = 0;
  for (std::int64_t k = 1; k <= n_; ++k) {
    r[k] = {static_cast<std::int32_t>(sire[k]), static_cast<std::int32_t>(dam[k]), dvar[k], 0};
    r[k].code = 1 + std::max(r[r[k].sire].code, r[r[k].dam].code);
    deepest = std::max(deepest, r[k].code);
  }
  // A virtual offspring is one generation more.
  sweep_ = wide_sweep_function(kernel_, lanes_, float_adds_allowed(deepest + 1));
  rows_sweep_ = sweep_function(kernel_, lanes_, float_adds_allowed(deepest + 1));
}

void PairSweeps::pair_inbreeding(std::span<const float> fcoef, std::int64_t a, const std::int64_t* b, int count,
                                 float* f) {
  std::int64_t same[16];
  for (int k = 0; k < count; ++k) same[k] = a;
  pair_inbreeding(fcoef, same, b, count, f);
}

void PairSweeps::pair_inbreeding(std::span<const float> fcoef, const std::int64_t* a, const std::int64_t* b, int count,
                                 float* f) {
  if (sweep_ == nullptr) throw std::logic_error("PairSweeps: no pedigree copied");
  std::int32_t start[16] = {};
  double sum[16] = {};
  for (int k = 0; k < count; ++k) {
    const std::int64_t s = std::max(a[k], b[k]), d = std::min(a[k], b[k]);
    const std::int32_t v = n_ + 1 + k;  // above every real animal
    record_[v] = {static_cast<std::int32_t>(s), static_cast<std::int32_t>(d), variance_factor(fcoef[s], fcoef[d]), 0};
    start[k] = v;
  }
  if (rows_pending_)
    rows_sweep_(record_.data(), weight_.data(), *rows_pending_, start, count, sum);
  else
    sweep_(record_.data(), weight_.data(), pending_, start, count, sum);
  for (int k = 0; k < count; ++k) f[k] = static_cast<float>(sum[k]);
}

void rlscoe(Reporter to, std::int32_t n, std::span<std::int64_t> sire, std::span<std::int64_t> dam,
            std::span<float> dvar, std::span<float> fcoef) {
  RelationshipWorkspace work(to, n);
  rlscoe(to, n, sire, dam, dvar, fcoef, work);
}

void rlscoe(Reporter, std::int32_t n, std::span<std::int64_t> sire, std::span<std::int64_t> dam,
            std::span<float> dvar, std::span<float> fcoef, RelationshipWorkspace& work) {
  if (work.n_ != n) throw std::logic_error("rlscoe: workspace made for another pedigree size");
  const std::int64_t v = std::int64_t{n} + 1;
  fcoef[0] = -1.0f;
  if (sire[v] < dam[v]) {
    const std::int64_t t = sire[v];
    sire[v] = dam[v];
    dam[v] = t;
  }
  dvar[v] = variance_factor(fcoef[sire[v]], fcoef[dam[v]]);

  if (!work.copied_) work.copy_pedigree(sire, dam, dvar);
  fcoef[v] = pair_inbreeding(work, fcoef, sire[v], dam[v]);
}

}  // namespace inb
