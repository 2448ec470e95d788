#pragma once
// Plain transcriptions of the coding and of the loop check, step by step as
// the program's method reads, without any of the shortcuts of the real code:
// every renumbering rebuilds the whole old-to-new map by sorting, and every
// line goes through the 1000-step screening and then the trail check that
// searches the whole trail at each step.  The tests compare the program
// against these on many pedigrees.
#include <cstdint>
#include <vector>

namespace inb::reference {

using Column = std::vector<std::int64_t>;  // 1-based: element 0 present

// The coding of positions 1 .. nt (sire and dam hold positions, 0 unknown;
// added(1 .. nadd) the added parents' numbers).  Leaves animal, sire, dam as
// the coding does and returns the number of renumberings.
std::int64_t code_animals(std::int64_t nt, std::int64_t nadd, Column& animal, Column& sire, Column& dam,
                          const Column& added);

enum class Line { none, sire, dam };

struct Loop {
  Line line = Line::none;
  std::int64_t code = 0;
  bool operator==(const Loop&) const = default;
};

// The pure-line loop check of codes 1 .. nt.
Loop loop_check(std::int64_t nt, const Column& sire, const Column& dam);

}  // namespace inb::reference
