// The checks of the records before anything is resolved: an animal that is
// its own parent (file order), animal numbers of 0 or below and duplicate
// animal numbers (ascending order of number).
#include <algorithm>

#include "pedigree/insort_steps.hpp"
#include "support/messages.hpp"
#include "support/qsort.hpp"

namespace inb::prep {
namespace {

[[noreturn]] void report_own_parent(Io& io, std::int64_t row, std::int64_t number) {
  io.writefree(console_out);
  io.writefixed(console_out, layouts::A, {msg::own_parent});
  io.writefree(console_out);
  io.writefixed(console_out, layouts::A_I18, {msg::row_of_animal, row});
  io.writefixed(console_out, layouts::A_I18, {msg::animal_and_parent, number});
  io.writefree(console_out);
  io.stoprun(exit_reported);
}

[[noreturn]] void report_not_positive(Io& io, std::int64_t row) {
  io.writefree(console_out);
  io.writefixed(console_out, layouts::A, {msg::not_positive});
  io.writefree(console_out);
  io.writefixed(console_out, layouts::A_I10, {msg::row_of_animal, row});
  io.writefree(console_out);
  io.stoprun(exit_reported);
}

[[noreturn]] void report_duplicate(Io& io, std::int64_t number, std::int64_t row_a, std::int64_t row_b) {
  io.writefree(console_out);
  io.writefixed(console_out, layouts::A_I18_A, {msg::duplicate_head, number, msg::duplicate_tail});
  io.writefree(console_out);
  io.writefixed(console_out, layouts::A_I10, {msg::row_of_animal, std::min(row_a, row_b)});
  io.writefixed(console_out, layouts::A_I10, {msg::row_blank, std::max(row_a, row_b)});
  io.writefree(console_out);
  io.stoprun(exit_reported);
}

bool numbers_in_order(std::int32_t nped, ConstColumn animal) {
  if (nped >= 1 && animal[1] <= 0) return false;
  for (std::int32_t k = 1; k < nped; ++k)
    if (animal[k] == animal[k + 1]) return false;
  return true;
}

}  // namespace

void check_own_parent(Io& io, std::int32_t nped, ConstColumn animal, ConstColumn sire, ConstColumn dam) {
  for (std::int32_t i = 1; i <= nped; ++i)
    if (animal[i] == sire[i] || animal[i] == dam[i]) report_own_parent(io, i, animal[i]);
}

void sort_and_check_numbers(Io& io, std::int32_t nped, Column animal, Column row_list, Column key_buf,
                            Column comp_buf) {
  // With every number positive and none repeated the sorted order is the
  // same whatever the method; the partition-exchange sort would take time in
  // the square of nped on some everyday orders.
  sort_rows(1, nped, animal, row_list, key_buf, comp_buf);
  if (numbers_in_order(nped, animal)) return;

  // A number will be reported: which rows depends on how the
  // partition-exchange sort leaves equal numbers, so the file order is
  // restored and sorted that way.
  order_by_permutation(1, nped, row_list, animal, key_buf);
  iqsort(1, nped, 2, animal, row_list);
  for (std::int32_t k = 1; k <= nped; ++k) {
    if (animal[k] <= 0) report_not_positive(io, row_list[k]);
    if (k < nped && animal[k] == animal[k + 1]) report_duplicate(io, animal[k], row_list[k], row_list[k + 1]);
  }
}

}  // namespace inb::prep
