#pragma once
// Listings on standard error of the records of a file that share one
// problem, so that a breeder can mend them all before the next run: the
// first of them with the file, the line and its text, and how many there are.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "support/records/record_io.hpp"

namespace inb {

// One entry of a listing: its records (by record number, or by the offset of
// a byte in the file), shown one after the other, between two texts.
struct ListedEntry {
  std::string before;            // e.g. "the animal number 12 is on "
  std::vector<long long> where;  // records from 1 (or offsets), in file order
  std::string after;             // the problem and what to do
};

enum class ListedBy { record, offset };

inline constexpr std::size_t entries_listed = 20;

// Writes the heading, then each entry as before + "FILE, line L (the line
// reads "...")" for each of its places (joined by " and ") + after, then,
// when there are more than the entries given, how many more.  The lines are
// found in one pass over the file; a file that cannot be read gives record
// numbers instead.  total counts every entry, those not given included.
void list_records(Io& io, std::string_view file, ListedBy by, std::string_view heading,
                  const std::vector<ListedEntry>& entries, std::int64_t total, std::string_view more_what);

}  // namespace inb
