#include "coefficients/ancestor_chain.hpp"

namespace inb {

void PendingCodes::obtain(Io& io, std::int64_t n) {
  std::size_t words[max_levels];
  std::size_t total = 0;
  std::size_t count = static_cast<std::size_t>(n) + 1;  // bits of this level
  levels_ = 0;
  do {
    count = (count + 63) / 64;  // words of this level = bits of the next
    start_[levels_] = total;
    words[levels_] = count;
    total += count;
    ++levels_;
  } while (count > 1);
  bits_ = local_array<std::uint64_t>(io, total, "the pending ancestors");
  for (std::size_t k = 0; k < total; ++k) bits_[k] = 0;
  (void)words;
}

namespace {

// Adds half to the weight of parent p; enters p when its weight leaves 0.
inline void add_half(std::int64_t p, double half, float* weight, PendingCodes& pending) {
  const float before = weight[p];
  const float after = static_cast<float>(static_cast<double>(before) + half);
  weight[p] = after;
  if (before == 0.0f && after != 0.0f) pending.insert(p);
}

}  // namespace

double ancestor_sum(std::int64_t i, const std::int64_t* sire, const std::int64_t* dam, const float* dvar,
                    float* weight, PendingCodes& pending) {
  double sum = -1.0;
  double w = 1.0;  // weight of j
  std::int64_t j = i;
  for (;;) {
    const double half = 0.5 * w;
    const std::int64_t sj = sire[j];
    if (sj > 0) {
      add_half(sj, half, weight, pending);
      const std::int64_t dj = dam[j];
      if (dj > 0) add_half(dj, half, weight, pending);
    }
    sum = sum + w * w * static_cast<double>(dvar[j]);
    j = pending.take_largest();
    if (j == 0) return sum;
    w = weight[j];
    weight[j] = 0.0f;
  }
}

}  // namespace inb
