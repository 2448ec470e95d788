// The checks of the records before anything is resolved: an animal that is
// its own parent (file order), animal numbers of 0 or below and duplicate
// animal numbers (ascending order of number).
#include <algorithm>

#include <string>
#include <vector>

#include "pedigree/insort_steps.hpp"
#include "support/console/messages.hpp"
#include "support/records/record_listing.hpp"
#include "support/sorting/qsort.hpp"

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

// Every record of the file whose animal is its own sire or dam, in one pass.
void list_own_parents(Io& io, std::string_view file, std::int32_t nped, ConstColumn animal, ConstColumn sire,
                      ConstColumn dam) {
  std::vector<ListedEntry> entries;
  std::int64_t total = 0;
  for (std::int32_t i = 1; i <= nped; ++i) {
    const bool own_sire = animal[i] == sire[i], own_dam = animal[i] == dam[i];
    if (!own_sire && !own_dam) continue;
    if (++total > static_cast<std::int64_t>(entries_listed)) continue;
    const std::string which = own_sire && own_dam ? "sire and dam" : own_sire ? "sire" : "dam";
    entries.push_back({"", {i},
                       ": the animal " + std::to_string(animal[i]) + " is given as its own " + which +
                           "; write the number of its true " + which + ", or 0 when unknown"});
  }
  list_records(io, file, ListedBy::record,
               std::to_string(total) + (total == 1 ? " record gives" : " records give") +
                   " an animal as its own sire or dam (all of them are listed here; the other checks come after):",
               entries, total, "such records");
}

// Every record whose animal number is 0 or below (sorted(1 .. count) are
// those numbers, rows their file rows).
void list_not_positive(Io& io, std::string_view file, std::int64_t count, ConstColumn sorted, ConstColumn rows) {
  std::vector<std::pair<std::int64_t, std::int64_t>> first;  // (row, number), in file order
  for (std::int64_t k = 1; k <= count; ++k) first.emplace_back(rows[static_cast<std::size_t>(k)], sorted[static_cast<std::size_t>(k)]);
  const std::size_t shown = std::min(first.size(), entries_listed);
  std::partial_sort(first.begin(), first.begin() + static_cast<std::ptrdiff_t>(shown), first.end());
  std::vector<ListedEntry> entries;
  for (std::size_t k = 0; k < shown; ++k)
    entries.push_back({"", {first[k].first},
                       ": the animal number " + std::to_string(first[k].second) +
                           " is not 1 or more; give the animal a number of 1 or more (0 stands only for an unknown "
                           "parent)"});
  list_records(io, file, ListedBy::record,
               std::to_string(count) + (count == 1 ? " record has" : " records have") +
                   " an animal number of 0 or below (all of them are listed here; the check for duplicates comes "
                   "after):",
               entries, count, "such records");
}

// Every animal number that occurs more than once, with all its records
// (animal(1 .. nped) sorted, row_list their file rows).
void list_duplicates(Io& io, std::string_view file, std::int32_t nped, ConstColumn animal, ConstColumn row_list) {
  struct Run {
    std::int64_t first_row, number, from, to;  // sorted positions from .. to
  };
  std::vector<Run> runs;
  std::int64_t records = 0;
  for (std::int64_t k = 1; k < nped;) {
    std::int64_t e = k;
    while (e < nped && animal[static_cast<std::size_t>(e + 1)] == animal[static_cast<std::size_t>(k)]) ++e;
    if (e > k) {
      std::int64_t first_row = row_list[static_cast<std::size_t>(k)];
      for (std::int64_t j = k; j <= e; ++j) first_row = std::min(first_row, row_list[static_cast<std::size_t>(j)]);
      runs.push_back({first_row, animal[static_cast<std::size_t>(k)], k, e});
      records += e - k + 1;
    }
    k = e + 1;
  }
  const auto total = static_cast<std::int64_t>(runs.size());
  const std::size_t shown = std::min(runs.size(), entries_listed);
  std::partial_sort(runs.begin(), runs.begin() + static_cast<std::ptrdiff_t>(shown), runs.end(),
                    [](const Run& a, const Run& b) { return a.first_row < b.first_row; });
  constexpr std::int64_t rows_shown = 10;  // of one number
  std::vector<ListedEntry> entries;
  for (std::size_t k = 0; k < shown; ++k) {
    const Run& r = runs[k];
    ListedEntry e{"the animal number " + std::to_string(r.number) + " is on ", {}, ""};
    for (std::int64_t j = r.from; j <= r.to; ++j) e.where.push_back(row_list[static_cast<std::size_t>(j)]);
    std::sort(e.where.begin(), e.where.end());
    const auto n = static_cast<std::int64_t>(e.where.size());
    if (n > rows_shown) {
      e.where.resize(static_cast<std::size_t>(rows_shown));
      e.after = " and " + std::to_string(n - rows_shown) + " more lines";
    }
    e.after += "; give all but one of these animals numbers of their own (or remove the lines that repeat the "
               "same animal)";
    entries.push_back(std::move(e));
  }
  list_records(io, file, ListedBy::record,
               std::to_string(total) + (total == 1 ? " animal number occurs" : " animal numbers occur") +
                   " more than once, on " + std::to_string(records) + " records (all of them are listed here):",
               entries, total, "such numbers");
}

bool numbers_in_order(std::int32_t nped, ConstColumn animal) {
  if (nped >= 1 && animal[1] <= 0) return false;
  for (std::int32_t k = 1; k < nped; ++k)
    if (animal[k] == animal[k + 1]) return false;
  return true;
}

}  // namespace

void check_own_parent(Io& io, std::int32_t nped, ConstColumn animal, ConstColumn sire, ConstColumn dam,
                      std::string_view file) {
  for (std::int32_t i = 1; i <= nped; ++i)
    if (animal[i] == sire[i] || animal[i] == dam[i]) {
      list_own_parents(io, file, nped, animal, sire, dam);
      report_own_parent(io, i, animal[i]);
    }
}

void sort_and_check_numbers(Io& io, std::int32_t nped, Column animal, Column row_list, Column key_buf,
                            Column comp_buf, std::string_view file) {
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
    if (animal[k] <= 0) {
      std::int64_t count = 0;
      while (count < nped && animal[count + 1] <= 0) ++count;
      list_not_positive(io, file, count, animal, row_list);
      report_not_positive(io, row_list[k]);
    }
    if (k < nped && animal[k] == animal[k + 1]) {
      list_duplicates(io, file, nped, animal, row_list);
      report_duplicate(io, animal[k], row_list[k], row_list[k + 1]);
    }
  }
}

}  // namespace inb::prep
