#include "coefficients/relationship_pass.hpp"

#include <stdexcept>

namespace inb {

std::int32_t relationship_pass(Io&, std::int32_t, std::int32_t, std::span<std::int64_t>, std::span<std::int64_t>,
                               std::span<std::int64_t>, std::span<float>, std::span<float>, std::span<const TextField>,
                               std::span<const TextField>, std::span<std::int64_t>, std::span<std::int64_t>) {
  throw std::logic_error("relationship_pass: not built yet");
}

}  // namespace inb
