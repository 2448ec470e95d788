/*
 * Computes inbreeding coefficients by summing, over an animal and its ancestors, the squared
 * weight of each times its variance factor. inbcoe takes the codes upwards and walks the pedigree
 * only where it must; rlscoe makes the same walk for one extra code after the last animal. Both
 * need parents with smaller codes than their offspring, and 0 for unknown.
 */
#include "testing/inbcoe_reference.hpp"

#include <vector>

#include "support/console/messages.hpp"
#include "support/records/layout.hpp"

namespace inb::reference {

namespace {

// The list technique for animal i: weight(i) = 1 on entry, link(i) = 0; the
// pending ancestors wait in the chain link(i) -> ... in descending code
// order.  Leaves every weight and link it used at 0.
double traverse(std::int64_t i, std::span<const std::int64_t> sire, std::span<const std::int64_t> dam,
                std::span<const float> dvar, std::vector<float>& weight, std::vector<std::int64_t>& link) {
  // Starting at -1 makes the result the inbreeding itself. For full-sib parents out of unrelated
  // founders the terms are 0.5, twice 0.125 and twice 0.25, giving 0.25.
  double sum = -1.0;
  std::int64_t j = i;
  while (j != 0) {
    const double half = 0.5 * static_cast<double>(weight[j]);
    const std::int64_t sj = sire[j];
    const std::int64_t dj = dam[j];
    if (sj > 0) {
      std::int64_t k = j;
      while (link[k] > sj) k = link[k];
      // Added in double but stored as float at every step; other rounding would change the last
      // bits of the result.
      weight[sj] = static_cast<float>(static_cast<double>(weight[sj]) + half);
      if (link[k] != sj) {
        link[sj] = link[k];
        link[k] = sj;
      }
      // The larger parent stands in sire, so the search for the dam can go on from k, and an
      // unknown sire means an unknown dam too.
      if (dj > 0) {
        while (link[k] > dj) k = link[k];
        weight[dj] = static_cast<float>(static_cast<double>(weight[dj]) + half);
        if (link[k] != dj) {
          link[dj] = link[k];
          link[k] = dj;
        }
      }
    }
    // The weight is complete here: descendants have larger codes and were handled earlier in the
    // chain.
    const double w = static_cast<double>(weight[j]);
    sum = sum + w * w * static_cast<double>(dvar[j]);
    weight[j] = 0.0f;
    const std::int64_t left = j;
    j = link[j];
    link[left] = 0;
  }
  return sum;
}

// With -1 as the coefficient of code 0, this gives 1 for two unknown parents, 0.75 for one
// non-inbred known parent and 0.5 for two.
float variance_factor(float fs, float fd) {
  return static_cast<float>(0.5 - 0.25 * (static_cast<double>(fs) + static_cast<double>(fd)));
}

}  // namespace

void inbcoe(Io& io, std::int32_t n, std::int32_t nknown, std::span<std::int64_t> sire, std::span<std::int64_t> dam,
            std::span<float> dvar, std::span<float> fcoef) {
  std::vector<float> weight(static_cast<std::size_t>(n) + 1);
  std::vector<std::int64_t> link(static_cast<std::size_t>(n) + 1);

  // The ratio is just above 0.8: for n = 300000 progress starts at 240000.
  const std::int64_t threshold = n > 200000 ? std::int64_t{n} * 13421773 / 16777216 : 100000;
  fcoef[0] = -1.0f;
  for (std::int64_t i = 1; i <= n; ++i) weight[i] = 0.0f;
  std::int64_t printed = 0;

  for (std::int64_t i = 1; i <= nknown; ++i) dvar[i] = variance_factor(fcoef[sire[i]], fcoef[dam[i]]);

  for (std::int64_t i = 1; i <= n; ++i)
    if (sire[i] < dam[i]) {
      const std::int64_t t = sire[i];
      sire[i] = dam[i];
      dam[i] = t;
    }

  for (std::int64_t i = std::int64_t{nknown} + 1; i <= n; ++i) {
    const std::int64_t s = sire[i];
    const std::int64_t d = dam[i];
    dvar[i] = variance_factor(fcoef[s], fcoef[d]);
    link[i] = 0;
    if (s == 0 || d == 0) {
      fcoef[i] = 0.0f;
    } else if (sire[i - 1] == s && dam[i - 1] == d) {
      // A full sib of the previous code has the same coefficient, so no walk is needed.
      fcoef[i] = fcoef[i - 1];
    } else {
      weight[i] = 1.0f;
      fcoef[i] = static_cast<float>(traverse(i, sire, dam, dvar, weight, link));
    }
    if (i % 10000 == 0 && i >= threshold) {
      ++printed;
      io.writefixed(console_out, layouts::A_I10, {printed == 1 ? msg::progress_first : msg::progress_next, i});
    }
  }
}

// Gives code n + 1 the pair in sire[n + 1] and dam[n + 1] as parents; its inbreeding, left in
// fcoef[n + 1], is half their additive relationship. The arrays must reach that element, and codes
// 1 to n must already be as inbcoe leaves them.
void rlscoe(Io&, std::int32_t n, std::span<std::int64_t> sire, std::span<std::int64_t> dam,
            std::span<float> dvar, std::span<float> fcoef) {
  const std::int64_t v = std::int64_t{n} + 1;
  std::vector<float> weight(static_cast<std::size_t>(v) + 1);
  std::vector<std::int64_t> link(static_cast<std::size_t>(v) + 1);

  fcoef[0] = -1.0f;
  for (std::int64_t k = 1; k <= v; ++k) weight[k] = 0.0f;
  for (std::int64_t k = 1; k <= n; ++k) link[k] = 0;
  if (sire[v] < dam[v]) {
    const std::int64_t t = sire[v];
    sire[v] = dam[v];
    dam[v] = t;
  }
  dvar[v] = variance_factor(fcoef[sire[v]], fcoef[dam[v]]);
  link[v] = 0;
  weight[v] = 1.0f;
  fcoef[v] = static_cast<float>(traverse(v, sire, dam, dvar, weight, link));
}

}  // namespace inb::reference
