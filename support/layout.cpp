/*
 * Each format function throws std::logic_error before touching its string, so the caller's text
 * stays unchanged.
 */
#include "support/layout.hpp"

#include <stdexcept>

namespace inb {

// The argument is not read, so its content cannot cause a failure here.
Layout::Layout(std::string_view) {}
void format_fixed(std::string&, const Layout&, std::span<const WriteItem>) { throw std::logic_error("format_fixed: not built yet"); }
void format_integer(std::string&, std::int64_t, int) { throw std::logic_error("not built yet"); }
void format_real(std::string&, float, int, int) { throw std::logic_error("not built yet"); }
void format_free(std::string&, std::span<const std::int64_t>) { throw std::logic_error("not built yet"); }

}  // namespace inb
