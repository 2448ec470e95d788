/*
 * Binary search over positions counted from 1; sorted[0] is never read.
 */
#include "support/sorting/ifind.hpp"

namespace inb {

std::int32_t ifind(std::int64_t value, std::int32_t count, std::span<const std::int64_t> sorted) {
  const std::int64_t* s = sorted.data();
  std::int32_t low = 1;
  std::int32_t high = count;
  while (low <= high) {
    // Added in 64 bits, since low + high can overflow 32 when count is large.
    const std::int32_t mid = static_cast<std::int32_t>((static_cast<std::int64_t>(low) + high) / 2);
    if (s[mid] == value) return mid;
    if (value < s[mid])
      high = mid - 1;
    else
      low = mid + 1;
  }
  return 0;
}

}  // namespace inb
