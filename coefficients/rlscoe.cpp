#include "coefficients/rlscoe.hpp"

#include <stdexcept>

namespace inb {

void rlscoe(Io&, std::int32_t, std::span<std::int64_t>, std::span<std::int64_t>, std::span<float>, std::span<float>) {
  throw std::logic_error("rlscoe: not built yet");
}

}  // namespace inb
