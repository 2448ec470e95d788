/*
 * Every call to ifind throws std::logic_error, whatever the arguments.
 */
#include "support/ifind.hpp"

#include <stdexcept>

namespace inb {

std::int32_t ifind(std::int64_t, std::int32_t, std::span<const std::int64_t>) { throw std::logic_error("ifind: not built yet"); }

}  // namespace inb
