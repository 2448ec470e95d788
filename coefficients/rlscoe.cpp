/*
 * Finds a pair's value by one ancestor traversal over a private copy of the pedigree, with the
 * pair as parents of a temporary record n + 1. A workspace is sized first, then filled by
 * copy_pedigree, and only then usable by pair_inbreeding. The rlscoe overloads do that filling
 * when needed and store the result in the caller's arrays.
 */
#include "coefficients/rlscoe.hpp"

#include <stdexcept>

namespace inb {

RelationshipWorkspace::RelationshipWorkspace(Reporter to, std::int32_t n) : n_(n) {
  node_ = local_array<AncestorNode>(to, static_cast<std::size_t>(n) + 2, "the ancestor records");
  pending_.obtain(to, n);
}

// Clearing copied_ makes pair_inbreeding throw until copy_pedigree runs again for the new size.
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
  // The larger code takes the sire slot: a = 3, b = 8 gives s = 8, d = 3.
  const std::int64_t s = a < b ? b : a, d = a < b ? a : b;
  AncestorNode* const node = work.node_.data();
  // The virtual offspring starts the traversal with weight 1; only its
  // ancestors, all of code n or less, are ever pending.
  node[v] = {s, d, variance_factor(fcoef[s], fcoef[d]), 0.0f};
  return static_cast<float>(ancestor_sum(v, node, WeightsInNodes{node}, work.pending_));
}

void rlscoe(Reporter to, std::int32_t n, std::span<std::int64_t> sire, std::span<std::int64_t> dam,
            std::span<float> dvar, std::span<float> fcoef) {
  // This workspace dies on return, so each call pays for a fresh copy of all n animals.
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

  // Later calls reuse the copy, so changed parents or variance factors of 1 .. n go unseen.
  if (!work.copied_) work.copy_pedigree(sire, dam, dvar);
  fcoef[v] = pair_inbreeding(work, fcoef, sire[v], dam[v]);
}

}  // namespace inb
