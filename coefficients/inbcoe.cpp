#include "coefficients/inbcoe.hpp"

#include <stdexcept>

namespace inb {

void inbcoe(Io&, std::int32_t, std::int32_t, std::span<std::int64_t>, std::span<std::int64_t>, std::span<float>, std::span<float>) {
  throw std::logic_error("inbcoe: not built yet");
}

}  // namespace inb
