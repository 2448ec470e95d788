#pragma once
// When a range of the partition-exchange sorts counts as deep, so that its
// scans jump over blocks of keys (same dividing values, same exchanges, the
// same order of equal keys; see qsort.cpp).  Only the tests choose other
// values than the program's, to reach that path with small arrays.
#include <cstddef>
#include <cstdint>
#include <span>

namespace inb::sort_detail {

// A range is deep with more partitions above it than twice the binary length
// of the whole range plus `slack` (which may be negative), and at least
// `smallest` rows; parts of a deep range below `smallest` rows go back to the
// plain scans.
struct DeepRange {
  std::ptrdiff_t smallest = 4096;
  int slack = 16;
  // Ranges of this many rows and more, while threads are to be had, are
  // partitioned by several threads (the same exchanges).
  std::ptrdiff_t shared_from = std::ptrdiff_t{1} << 20;
};

// iqsort with sortmode 2 under the given limits (helper threads as in the
// program: for ranges of twice 65,536 rows and more).
void iqsort(std::int32_t lo, std::int32_t hi, std::span<std::int64_t> key, std::span<std::int64_t> comp,
            const DeepRange& deep);

// iqsort_high under the given limits.
void iqsort_high(std::int64_t lo, std::int64_t hi, std::span<std::int64_t> packed, const DeepRange& deep);

}  // namespace inb::sort_detail
