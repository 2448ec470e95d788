#include "coefficients/ancestor_chain.hpp"

namespace inb {

int PendingCodes::allocate(std::int64_t n) {
  std::size_t total = 0;
  std::size_t count = static_cast<std::size_t>(n) + 2;  // bits of this level: codes 0 .. n+1
  levels_ = 0;
  do {
    count = (count + 63) / 64;  // words of this level = bits of the next
    start_[levels_] = total;
    total += count;
    ++levels_;
  } while (count > 1);
  if (bits_.allocate(total) != 0) return 1;
  for (std::size_t k = 0; k < total; ++k) bits_[k] = 0;
  return 0;
}

void PendingCodes::obtain(Reporter to, std::int64_t n) {
  if (allocate(n) != 0) {
    to.storage_failure("the pending ancestors (" + std::to_string(n + 2) + " codes)");
  }
}

}  // namespace inb
