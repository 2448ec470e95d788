#pragma once
#include <cstdint>
#include <span>

namespace inb {

// Position of value in sorted(1 .. count), ascending, found by halving; 0 when
// it is absent or count is 0 or less.  With several equal elements the one
// returned is the first that the halving meets.
std::int32_t ifind(std::int64_t value, std::int32_t count, std::span<const std::int64_t> sorted);

}  // namespace inb
