/*
 * Obtains every thread's workspace before any sweeps, so a thread left without sweeps can still
 * compute its pairs one by one.
 */
#include "coefficients/pairing.hpp"

namespace inb {

PairWorkers::PairWorkers(Reporter to, const Ancestry& sub, std::int64_t pair_count, SweepKernel kernel, int lanes) {
  works_.push_back(std::make_unique<RelationshipWorkspace>(to, sub.m));
  const int wanted = pair_count < 64 ? 1 : pair_threads(sub.m);
  while (static_cast<int>(works_.size()) < wanted) {
    auto w = std::make_unique<RelationshipWorkspace>();
    if (!w->try_obtain(sub.m)) break;
    works_.push_back(std::move(w));
  }
  for (auto& w : works_) w->copy_pedigree(sub.sire.span(), sub.dam.span(), sub.dvar.span());
  while (sweeps_.size() < works_.size()) {
    auto p = std::make_unique<ListedPairSweeps>();
    // One copy of the records for all threads.
    const ListedPairSweeps* const first = sweeps_.empty() ? nullptr : sweeps_[0].get();
    // Stopping here leaves sweeps to the lowest threads: with 8 workspaces and 3 sweeps, threads 3
    // to 7 get nullptr.
    if (!p->try_obtain(sub.m, kernel, lanes, first)) break;
    if (first == nullptr) p->copy_pedigree(sub.sire.span(), sub.dam.span(), sub.dvar.span());
    // Growing the vector moves only the pointers, so first stays valid.
    sweeps_.push_back(std::move(p));
  }
}

}  // namespace inb
