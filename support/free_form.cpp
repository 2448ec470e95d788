// Free-form reading, whole-line reading and line skipping.
#include <stdexcept>

#include "support/channel.hpp"

namespace inb {

bool Io::read_items(int, Channel&, std::span<const ReadItem>, AtEnd) { throw std::logic_error("readfree: not built yet"); }
void Io::readline(int, TextField&) { throw std::logic_error("readline: not built yet"); }
bool Io::skipline(int, AtEnd) { throw std::logic_error("skipline: not built yet"); }
void Io::warn_character(int, char) {}
void Io::warn_quoted_number(int) {}
void Io::range_error(int, int) {}

}  // namespace inb
