#include "coefficients/rlscoe.hpp"

#include <stdexcept>

namespace inb {

RelationshipWorkspace::RelationshipWorkspace(Io& io, std::int32_t n) : n_(n) {
  node_ = local_array<AncestorNode>(io, static_cast<std::size_t>(n) + 2, "the ancestor records");
  pending_.obtain(io, n);
}

void rlscoe(Io& io, std::int32_t n, std::span<std::int64_t> sire, std::span<std::int64_t> dam,
            std::span<float> dvar, std::span<float> fcoef) {
  RelationshipWorkspace work(io, n);
  rlscoe(io, n, sire, dam, dvar, fcoef, work);
}

void rlscoe(Io&, std::int32_t n, std::span<std::int64_t> sire, std::span<std::int64_t> dam,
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

  AncestorNode* const node = work.node_.data();
  if (!work.copied_) {
    node[0] = {0, 0, 0.0f, 0.0f};
    for (std::int64_t k = 1; k <= n; ++k) node[k] = {sire[k], dam[k], dvar[k], 0.0f};
    work.copied_ = true;
  }
  // The virtual offspring starts the traversal with weight 1; only its
  // ancestors, all of code n or less, are ever pending.
  node[v] = {sire[v], dam[v], dvar[v], 0.0f};
  fcoef[v] = static_cast<float>(ancestor_sum(v, node, WeightsInNodes{node}, work.pending_));
}

}  // namespace inb
