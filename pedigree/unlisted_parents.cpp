// Parents that are not listed as animals: every sire and dam number becomes
// the position of that animal's record or 0 (unknown); under the second
// parent option the unlisted numbers that occur two or more times become
// animals of their own (added parents, positions 1 .. nadd).
#include <algorithm>
#include <array>
#include <cstddef>
#include <stdexcept>
#include <string>

#include "pedigree/insort_steps.hpp"
#include "support/console/messages.hpp"
#include "support/records/storage.hpp"

namespace inb::prep {
namespace {

[[noreturn]] void report_limit(Io& io, std::int64_t nped, std::int64_t nadd, std::int64_t maxanimals,
                               std::string_view file) {
  io.diagnostic(std::string(file) + " holds " + std::to_string(nped) + " records, and under option 2 " +
                std::to_string(nadd) + " parent numbers that are not animal numbers but occur more than once become "
                "animals of their own (added parents, with unknown parents): " + std::to_string(nped + nadd) +
                " animals, more than the program's limit of " + std::to_string(maxanimals) +
                " animals (the file's records and the added parents count toward it); choose option 1 (such "
                "parents then count as unknown) or use a smaller pedigree");
  io.writefree(console_out);
  io.writefixed(console_out, layouts::A, {msg::over_limit});
  io.writefixed(console_out, layouts::A, {msg::raise_limit_added});
  io.writefree(console_out);
  io.writefixed(console_out, layouts::A_I10, {msg::added_common, nadd});
  io.writefixed(console_out, layouts::A_I10, {msg::animals_of_file, nped});
  io.writefixed(console_out, layouts::A_I10, {msg::all_animals, nped + nadd});
  io.writefree(console_out);
  io.stoprun(exit_reported);
}

// Rows at a time whose parent numbers are looked up together.
constexpr std::int64_t lookup_rows = 256;

// The index of each parent number of rows lo .. hi (at most lookup_rows)
// among the animal numbers, 0 when it is none: sire's at 2k, dam's at 2k + 1.
void find_parents(std::int64_t lo, std::int64_t hi, const NumberIndex& numbers_of_animals, ConstColumn sire,
                  ConstColumn dam, std::array<std::int32_t, 2 * lookup_rows>& found) {
  std::array<std::int64_t, 2 * lookup_rows> numbers;
  std::size_t m = 0;
  for (std::int64_t i = lo; i <= hi; ++i) {
    numbers[m++] = sire[i];
    numbers[m++] = dam[i];
  }
  find_batch(numbers.data(), m, numbers_of_animals, found.data());
}

// animal(1 .. count) ready to be looked up (stops the run when the storage
// for it cannot be had).
NumberIndex index_of(Io& io, ConstColumn animal, std::int32_t count) {
  return obtain_storage(io, [] { return std::string("the index of the animal numbers"); },
                        [&] { return NumberIndex(animal, count); });
}

// Parent numbers to positions: code_map(ifind(number)) over animal(1 .. nt).
void map_parents(Io& io, std::int64_t lo, std::int64_t hi, std::int32_t nt, ConstColumn animal, Column sire,
                 Column dam, ConstColumn code_map) {
  const NumberIndex numbers_of_animals = index_of(io, animal, nt);
  in_pieces(lo, hi, [&](std::int64_t a, std::int64_t b) {
    std::array<std::int32_t, 2 * lookup_rows> found;
    for (std::int64_t start = a; start <= b; start += lookup_rows) {
      const std::int64_t end = std::min(b, start + lookup_rows - 1);
      find_parents(start, end, numbers_of_animals, sire, dam, found);
      for (std::int64_t i = start; i <= end; ++i) {
        const auto k = static_cast<std::size_t>(2 * (i - start));
        sire[i] = code_map[found[k]];
        dam[i] = code_map[found[k + 1]];
      }
    }
  });
}

// The sire and dam numbers of rows 1 .. nped that are not 0 and not animal
// numbers, in file order (sire before dam), to list from 1 on; returns their
// count.  marks(1 .. nped) is scratch: which of the two each row gives.
std::int32_t collect_unlisted(Io& io, std::int32_t nped, ConstColumn animal, ConstColumn sire, ConstColumn dam,
                              Column marks, Column list) {
  const NumberIndex numbers_of_animals = index_of(io, animal, nped);
  in_pieces(1, nped, [&](std::int64_t a, std::int64_t b) {
    std::array<std::int32_t, 2 * lookup_rows> found;
    for (std::int64_t start = a; start <= b; start += lookup_rows) {
      const std::int64_t end = std::min(b, start + lookup_rows - 1);
      find_parents(start, end, numbers_of_animals, sire, dam, found);
      for (std::int64_t i = start; i <= end; ++i) {
        const auto k = static_cast<std::size_t>(2 * (i - start));
        marks[i] = (sire[i] != 0 && found[k] == 0 ? 1 : 0) | (dam[i] != 0 && found[k + 1] == 0 ? 2 : 0);
      }
    }
  });
  std::int32_t refs = 0;
  for (std::int32_t i = 1; i <= nped; ++i) {
    if (marks[i] & 1) list[++refs] = sire[i];
    if (marks[i] & 2) list[++refs] = dam[i];
  }
  return refs;
}

// The sorted references list(1 .. n) reduced to each number that occurs two
// or more times, once, ascending; returns their count.
std::int32_t keep_common(std::int32_t n, Column list) {
  std::int32_t k = 0;
  if (n < 2) return 0;
  std::int64_t previous = list[1];
  std::int32_t run = 1;
  for (std::int32_t i = 2; i <= n; ++i) {
    if (list[i] == previous) {
      ++run;
      if (i == n) list[++k] = previous;
    } else {
      if (run >= 2) {
        list[++k] = previous;
        run = 1;
      }
      previous = list[i];
    }
  }
  return k;
}

}  // namespace

bool resolve_unlisted_parents(Io& io, std::int32_t mode, std::int32_t nped, std::int32_t& nadd, Column animal,
                              Column sire, Column dam, std::int32_t parentopt, std::int32_t maxanimals,
                              const ParentWork& w, std::string_view file) {
  if (parentopt != 2) {
    // Every unlisted parent number becomes unknown.
    in_pieces(1, nped, [&](std::int64_t a, std::int64_t b) {
      std::copy(w.row_list.begin() + a, w.row_list.begin() + b + 1, w.code_map.begin() + a);
    });
    map_parents(io, 1, nped, nped, animal, sire, dam, w.code_map);
    nadd = 0;
  } else {
    // The unlisted references in file order, sire and dam mixed.
    const std::int32_t refs = collect_unlisted(io, nped, animal, sire, dam, w.buf1, w.parent_list);
    std::sort(w.parent_list.begin() + 1, w.parent_list.begin() + 1 + refs);
    nadd = keep_common(refs, w.parent_list);

    if (std::int64_t{nped} + nadd > maxanimals) report_limit(io, nped, nadd, maxanimals, file);
    // The caller's arrays hold only the file's records yet.
    if (nadd > 0 && mode != 2) return false;
    // The second pass must have been given the count of the first, and
    // arrays enlarged by it.
    const auto nt_size = static_cast<std::size_t>(nped) + static_cast<std::size_t>(nadd);
    if (nt_size >= w.code_map.size() || nt_size >= animal.size() || nt_size >= sire.size() || nt_size >= dam.size())
      throw std::logic_error("insort: arrays too short for the added parents");

    // File order again, then room for the added parents before the file's
    // animals (moved from the end down, so nothing is overwritten first).
    order_by_permutation(1, nped, w.row_list, animal, w.buf1);
    for (std::int32_t i = nped; i >= 1; --i) {
      animal[i + nadd] = animal[i];
      sire[i + nadd] = sire[i];
      dam[i + nadd] = dam[i];
      w.row_list[i + nadd] = i + nadd;
    }
    for (std::int32_t i = 1; i <= nadd; ++i) {
      animal[i] = w.parent_list[i];
      sire[i] = 0;
      dam[i] = 0;
      w.row_list[i] = i;
    }
    const std::int32_t nt = nped + nadd;
    // The added parents' numbers are no animal numbers of the file, so all
    // numbers differ.
    sort_rows(1, nt, animal, w.row_list, w.buf1, w.buf2);
    std::copy_n(w.row_list.begin() + 1, nt, w.code_map.begin() + 1);
    map_parents(io, 1, nt, nt, animal, sire, dam, w.code_map);

    io.writefree(console_out);
    io.writefixed(console_out, layouts::A_I10, {msg::added_count, std::int64_t{nadd}});
    io.writefree(console_out);
  }

  // Position order: the row list holds each animal's position.
  order_by_permutation(1, std::int64_t{nped} + nadd, w.row_list, animal, w.buf1);
  return true;
}

}  // namespace inb::prep
