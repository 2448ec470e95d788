/*
 * Throws std::logic_error on every call, whatever the mode; no argument is read or changed, and no
 * value is returned.
 */
#include "pedigree/insort.hpp"

#include <stdexcept>

namespace inb {

std::int32_t insort(Io&, std::int32_t, std::int32_t, std::int32_t&, std::span<std::int64_t>, std::span<std::int64_t>,
                    std::span<std::int64_t>, std::int32_t, std::int32_t, std::span<float>, std::span<float>,
                    std::span<const TextField>, std::span<const TextField>) {
  throw std::logic_error("insort: not built yet");
}

}  // namespace inb
