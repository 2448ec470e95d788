#include "support/qsort.hpp"

#include <stdexcept>

namespace inb {

void iqsort(std::int32_t, std::int32_t, std::int32_t, std::span<std::int64_t>, std::span<std::int64_t>) { throw std::logic_error("iqsort: not built yet"); }
void iqsort5(std::int32_t, std::int32_t, std::int32_t, std::span<std::int64_t>, std::span<std::int64_t>, std::span<std::int64_t>,
             std::span<std::int64_t>, std::span<std::int64_t>) { throw std::logic_error("iqsort5: not built yet"); }
void rqsort(std::int32_t, std::int32_t, std::int32_t, std::span<std::int64_t>, std::span<std::int64_t>, std::span<std::int64_t>,
            std::span<float>) { throw std::logic_error("rqsort: not built yet"); }

}  // namespace inb
