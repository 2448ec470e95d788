// The coding: every animal gets the code at which it stands when its parents
// come before it.  A file in order of birth keeps its positions; from each
// position whose sire or dam stands at or after it, the rest of the pedigree
// is renumbered by the later of the two parent positions.
#include <algorithm>

#include "pedigree/insort_steps.hpp"
#include "support/messages.hpp"
#include "support/qsort.hpp"

namespace inb::prep {
namespace {

void renumbering_notice(Io& io) {
  io.writefree(console_out);
  io.writefixed(console_out, layouts::A_A, {msg::renumber_notice1, msg::renumber_notice2});
  io.writefree(console_out);
}

}  // namespace

void renumber_from(std::int64_t i0, std::int64_t nt, Column animal, Column sire, Column dam, Column scratch,
                   Column key, Column code_map) {
  in_pieces(i0, nt, [&](std::int64_t a, std::int64_t b) {
    for (std::int64_t j = a; j <= b; ++j) {
      scratch[j] = j;
      key[j] = std::max(sire[j], dam[j]);
    }
  });
  // Rows with equal keys take the order that this sort leaves them in; the
  // codes depend on it.  The sort compares keys only, so the old positions
  // alone are moved along and the rows follow them afterwards (the keys are
  // not needed after the sort and hold each column in turn).
  iqsort(static_cast<std::int32_t>(i0), static_cast<std::int32_t>(nt), 2, key, scratch);
  for (Column column : {animal, sire, dam}) {
    in_pieces(i0, nt, [&](std::int64_t a, std::int64_t b) {
      for (std::int64_t k = a; k <= b; ++k) key[k] = column[scratch[k]];
    });
    in_pieces(i0, nt, [&](std::int64_t a, std::int64_t b) { std::copy(key.data() + a, key.data() + b + 1, column.data() + a); });
  }

  // Old position to new, for the moved rows only: a position before i0 maps
  // to itself (its parents stand before i0 too).
  in_pieces(i0, nt, [&](std::int64_t a, std::int64_t b) {
    for (std::int64_t k = a; k <= b; ++k) code_map[scratch[k]] = k;
  });
  in_pieces(i0, nt, [&](std::int64_t a, std::int64_t b) {
    for (std::int64_t j = a; j <= b; ++j) {
      if (sire[j] >= i0) sire[j] = code_map[sire[j]];
      if (dam[j] >= i0) dam[j] = code_map[dam[j]];
    }
  });
}

std::int64_t code_animals(Io& io, std::int64_t nt, std::int32_t nadd, Column animal, Column sire, Column dam,
                          Column scratch, Column key, Column code_map, ConstColumn added) {
  for (std::int64_t p = 1; p <= nt; ++p) animal[p] = p;
  std::int64_t renumberings = 0;
  for (std::int64_t i = 1; i <= nt; ++i) {
    if (sire[i] < i && dam[i] < i) continue;
    if (renumberings == 0) renumbering_notice(io);
    ++renumberings;
    renumber_from(i, nt, animal, sire, dam, scratch, key, code_map);
  }
  for (std::int32_t i = 1; i <= nadd; ++i) animal[i] = added[i];
  return renumberings;
}

}  // namespace inb::prep
