#include "driver/animal_numbers.hpp"

#include <algorithm>
#include <cstddef>

#include "support/records/storage.hpp"

namespace inb {
namespace {

// The animal numbers of the pedigree file (scratch, 1 .. nped) into ascending
// order, each file row (row_list) moving with its number.  The numbers were
// checked to be distinct, so every correct sort leaves the same order; a file
// already in ascending order, the usual case, is left as it is.
void sort_numbers_with_rows(Io& io, std::int32_t nped, std::span<std::int64_t> scratch,
                            std::span<std::int64_t> row_list) {
  const std::size_t n = static_cast<std::size_t>(nped);
  bool ascending = true;
  for (std::size_t r = 2; r <= n && ascending; ++r) ascending = scratch[r - 1] < scratch[r];
  if (ascending) return;
  struct Entry {
    std::int64_t number;
    std::int64_t row;
  };
  WorkArray<Entry> entries = local_array<Entry>(io, n, "sorting the animal numbers of the pedigree file");
  for (std::size_t r = 1; r <= n; ++r) entries[r - 1] = {scratch[r], row_list[r]};
  std::sort(entries.data(), entries.data() + n,
            [](const Entry& a, const Entry& b) { return a.number < b.number; });
  for (std::size_t r = 1; r <= n; ++r) {
    scratch[r] = entries[r - 1].number;
    row_list[r] = entries[r - 1].row;
  }
}

}  // namespace

void read_animal_numbers(Io& io, std::int32_t nped, const TextField& pedigree_name, std::span<std::int64_t> row_list,
                         std::span<std::int64_t> scratch) {
  io.openfile(pedigree_channel, pedigree_name, OpenMode::input);
  for (std::int32_t r = 1; r <= nped; ++r) {
    std::int64_t& number = scratch[static_cast<std::size_t>(r)];
    number = 0;
    io.readfree(pedigree_channel, {&number});
  }
  io.closefile(pedigree_channel);
  for (std::int32_t r = 1; r <= nped; ++r) row_list[static_cast<std::size_t>(r)] = r;
  sort_numbers_with_rows(io, nped, scratch, row_list);
}

}  // namespace inb
