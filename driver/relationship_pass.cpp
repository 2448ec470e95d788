#include "driver/relationship_pass.hpp"

#include <algorithm>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "coefficients/relationship_pairs.hpp"
#include "driver/animal_numbers.hpp"
#include "support/console/messages.hpp"
#include "support/records/layout.hpp"
#include "support/records/record_listing.hpp"
#include "support/records/storage.hpp"
#include "support/sorting/ifind.hpp"
#include "support/system/run_stop.hpp"

namespace inb {
namespace {

// The position scratch file is written before the inbreeding results, on their channel.
constexpr int scratch_channel = result_channel;

// The animal numbers of the pair file, first list then second list, as read,
// with each animal's input position (file row + nadd).  They grow with the
// numbers actually read.
struct PairList {
  std::int64_t first = 0, second = 0;  // the counts (a negative count counts as 0)
  std::vector<std::int64_t> number;
  std::vector<std::int64_t> position;
};

// The pair file could not be opened or read to the end of its numbers: the
// status of that failure (12 or 16).
struct PairFileFailed {
  int status;
};

// The console report of a pair-file number that is not an animal of the
// pedigree file; ordinal counts the numbers of the pair file from 1.
void report_not_an_animal(Io& io, std::int64_t ordinal) {
  io.writefixed(console_out, layouts::A_A, {msg::pair_not_found1, msg::pair_not_found2});
  io.writefixed(console_out, layouts::A_I10, {msg::row_of_animal, ordinal});
  io.writefree(console_out);
  io.writefixed(console_out, layouts::A, {msg::pair_abandoned});
}

void keep(Io& io, PairList& pairs, std::int64_t number, std::int64_t position) {
  obtain_storage(
      io,
      [&] { return "the animal numbers of the pair file (" + std::to_string(pairs.number.size() + 1) + " numbers)"; },
      [&] {
        pairs.number.push_back(number);
        pairs.position.push_back(position);
      });
}

// The checking phase, after read_animal_numbers: every number of the pair
// file must be an animal of the pedigree file; the input position of each
// goes to the position scratch file and to the list.  Returns false when a number is not an animal (the
// console says which).  A pair file that fails throws PairFileFailed, a
// failed scratch file FileFailure.
bool check_pairs(Io& io, std::int32_t nped, std::int32_t nadd, std::span<const TextField> infiles,
                 std::span<const TextField> outfiles, std::span<std::int64_t> row_list,
                 std::span<std::int64_t> scratch, PairList& pairs) {
  try {
    io.openfile(pair_channel, infiles[2], OpenMode::input);
  } catch (const FileFailure& failure) {
    throw PairFileFailed{failure.status};
  }
  // The positions go to a scratch file under a temporary name beside the
  // inbreeding result file; it is removed when it is closed.
  io.openfile(scratch_channel, outfiles[1], OpenMode::scratch);

  // A read of the pair file that ends the run (its end before the counts
  // are met, the error count of free-form reading, a failed read) ends only
  // this pass.
  auto read_pair_file = [&](std::initializer_list<ReadItem> items) {
    try {
      io.readfree(pair_channel, items);
    } catch (const RunStop& stop) {
      throw PairFileFailed{stop.status};
    }
  };
  std::int32_t first_count = 0;
  std::int32_t second_count = 0;
  io.watch_rest_of_lines(pair_channel);
  read_pair_file({&first_count, &second_count});
  pairs.first = std::max<std::int32_t>(first_count, 0);
  pairs.second = std::max<std::int32_t>(second_count, 0);

  const std::span<const std::int64_t> sorted_numbers(scratch);
  const std::int64_t numbers = pairs.first + pairs.second;
  std::int64_t first_missing = 0, missing = 0;
  std::vector<ListedEntry> listed;
  for (std::int64_t k = 1; k <= numbers; ++k) {
    std::int64_t number = 0;
    if (first_missing == 0) {
      read_pair_file({&number});
    } else {
      // After a number that is no animal, the rest are read only to list
      // every such number; the pass is abandoned whatever they hold.
      try {
        if (!io.readfree(pair_channel, {&number}, AtEnd::branch)) break;
      } catch (const RunStop&) {
        break;
      }
    }
    const std::int32_t place = ifind(number, nped, sorted_numbers);
    if (place == 0) {
      if (first_missing == 0) first_missing = k;
      if (++missing <= static_cast<std::int64_t>(entries_listed))
        listed.push_back({"",
                          {io.last_read_offset(pair_channel)},
                          ": the animal number " + std::to_string(number) + " (number " + std::to_string(k) +
                              " of the pair file, " + (k <= pairs.first ? "first" : "second") +
                              " list) is not an animal of the pedigree file " + std::string(infiles[1].trimmed()) +
                              " (a parent listed only as a sire or dam is none either); correct the number or "
                              "remove it and lower the count of its list"});
      continue;
    }
    if (first_missing != 0) continue;
    const std::int64_t position = row_list[static_cast<std::size_t>(place)] + nadd;
    io.writefree(scratch_channel, {position});
    keep(io, pairs, number, position);
  }
  const Io::RestOfLines rest = io.rest_of_lines(pair_channel, first_missing == 0);
  if (rest.lines > 0)
    io.diagnostic("note: " + io.line_of_offset(pair_channel, rest.first_offset) +
                  ": text after the numbers read from a line is not read; " + std::to_string(rest.lines) +
                  (rest.lines == 1 ? " line holds" : " lines hold") +
                  " such text. The pair file holds a line with the two counts (the numbers of animals in the first and "
                  "in the second list), then one animal number a line: the first list, then the second list; a "
                  "second number on a line, or numbers beyond the counts, are passed over");
  if (first_missing != 0) {
    const std::string pair_name(infiles[2].trimmed());
    list_records(io, pair_name, ListedBy::offset,
                 std::to_string(missing) + (missing == 1 ? " number" : " numbers") + " of the pair file " + pair_name +
                     (missing == 1 ? " is" : " are") + " not an animal of the pedigree file " +
                     "(all of them are listed here):",
                 listed, missing, "such numbers");
    report_not_an_animal(io, first_missing);
    io.closefile(pair_channel);
    io.closefile(scratch_channel);
    return false;
  }
  io.closefile(pair_channel);
  io.closefile(scratch_channel);
  return true;
}

// The pairing phase: the relationship of every pair, written to the
// relationship result file in pair-file order.  A failed result file throws
// FileFailure.
void write_relationships(Io& io, std::int32_t nped, std::int32_t nadd, std::span<std::int64_t> animal,
                         std::span<std::int64_t> sire, std::span<std::int64_t> dam, std::span<float> dvar,
                         std::span<float> fcoef, const TextField& result_name, std::span<std::int64_t> row_list,
                         std::span<std::int64_t> scratch, PairList& pairs, std::int64_t pairs_per_block,
                         PairFigures* figures) {
  const std::int64_t n = std::int64_t{nped} + nadd;
  const std::int64_t first = pairs.first, second = pairs.second;
  // The positions nadd+1 .. N of the file's animals are a permutation of their
  // codes' range, so the row list becomes a map from position to code and
  // animal stays in code order.
  for (std::int64_t c = nadd + 1; c <= n; ++c)
    row_list[static_cast<std::size_t>(animal[static_cast<std::size_t>(c)])] = c;
  std::vector<std::int64_t> codes = std::move(pairs.position);
  for (std::int64_t& c : codes) c = row_list[static_cast<std::size_t>(c)];

  io.openfile(relationship_channel, result_name, OpenMode::result);
  if (first > 0 && second > 0) {
    RelationshipPairs computed(io, sire, dam, dvar, fcoef, std::move(codes), first, second, scratch, pairs_per_block);
    computed.compute([&](std::int64_t a0, std::int64_t rows, std::span<const float> value) {
      for (std::int64_t k = 0; k < rows * second; ++k) {
        const std::int64_t a = pairs.number[static_cast<std::size_t>(a0 + k / second)];
        const std::int64_t b = pairs.number[static_cast<std::size_t>(first + k % second)];
        const float r = value[static_cast<std::size_t>(k)];
        io.writefixed(relationship_channel, layouts::relationship_record, {a, b, r});
        if (figures != nullptr) figures->add(r, a, b);
      }
    });
    computed.leave_last_pair(n, sire, dam, dvar, fcoef);
  }
  io.closefile(relationship_channel);
}

}  // namespace

std::int32_t relationship_pass(Io& io, std::int32_t nped, std::int32_t nadd, std::span<std::int64_t> animal,
                               std::span<std::int64_t> sire, std::span<std::int64_t> dam, std::span<float> dvar,
                               std::span<float> fcoef, std::span<const TextField> infiles,
                               std::span<const TextField> outfiles, std::span<std::int64_t> row_list,
                               std::span<std::int64_t> scratch, std::int64_t pairs_per_block,
                               PairFigures* figures) {
  // The one way out of an abandoned pass: its files closed (a result or
  // scratch file that failed is gone already, and one still open is removed),
  // a diagnostic, and the status noted for the end of the run, which goes on
  // to write the inbreeding results.
  auto abandon = [&](int status, bool pair_file) {
    io.closefile(pair_channel);
    try {
      io.closefile(scratch_channel, Disposition::remove);
      io.closefile(relationship_channel, Disposition::remove);
    } catch (const FileFailure&) {
    }
    if (pair_file)
      io.diagnostic("the relationship pass is abandoned: the pair file " + std::string(infiles[2].trimmed()) +
                    " could not be read to the end of its numbers; no relationship results are written");
    io.note_outcome(status);
    return 1;
  };
  read_animal_numbers(io, nped, infiles[1], row_list, scratch);
  try {
    PairList pairs;
    if (!check_pairs(io, nped, nadd, infiles, outfiles, row_list, scratch, pairs)) return 1;
    write_relationships(io, nped, nadd, animal, sire, dam, dvar, fcoef, outfiles[3], row_list, scratch, pairs,
                        pairs_per_block, figures);
  } catch (const PairFileFailed& failure) {
    return abandon(failure.status, true);
  } catch (const FileFailure&) {
    // The record layer has named the file and removed it.
    return abandon(exit_file_or_storage, false);
  }
  return 0;
}

}  // namespace inb
