/*
 * Scans the measured times once and returns an index, ties keeping the earlier kernel.
 */
#include "coefficients/kernel_choice.hpp"

namespace inb {

int faster_than_plain(std::span<const double> best) {
  int chosen = 0;
  // Times 100, 94, 90 give 2; 100, 96 give 0.
  for (std::size_t k = 1; k < best.size(); ++k)
    if (best[k] < 0.95 * best[0] && best[k] < best[static_cast<std::size_t>(chosen)]) chosen = static_cast<int>(k);
  return chosen;
}

}  // namespace inb
