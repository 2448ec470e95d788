/*
 * Scans the loaded parent numbers once, counts two kinds of doubtful record and keeps the first
 * row of each, then writes at most one note per kind. The arrays are only read. The pedigree file
 * is opened again only when a note is due and rows match lines, so that the line can be quoted.
 */
#include "driver/pedigree_notes.hpp"

#include <string>

#include "support/console/diagnostic_text.hpp"
#include "support/system/platform.hpp"

namespace inb {
namespace {

// "ped.txt, line 4 (the line reads "4 -1 0")", or "ped.txt, record 4" when
// a record may run over more than one line.
std::string record_place(const std::string& file, std::int64_t row, bool rows_are_lines) {
  // If the file cannot be opened now, or the line is not found, the record number is given instead
  // and the note still appears.
  if (rows_are_lines) {
    const int fd = platform::open_read(file);
    if (fd >= 0) {
      const std::int64_t rows[] = {row};
      const auto place = lines_of_records(fd, rows);
      platform::close_fd(fd);
      if (!place.empty()) return file_and_line(file, place[0]) + line_reads(place[0]);
    }
  }
  return file + ", record " + std::to_string(row);
}

std::string records(std::int64_t n) { return std::to_string(n) + (n == 1 ? " record has" : " records have"); }

}  // namespace

void note_unknown_parent_codes(Io& io, const TextField& pedigree_name, std::int32_t nped,
                               std::span<const std::int64_t> sire, std::span<const std::int64_t> dam,
                               bool rows_are_lines) {
  std::int64_t negative = 0, first_negative = 0, same = 0, first_same = 0;
  for (std::int64_t r = 1; r <= nped; ++r) {
    const auto i = static_cast<std::size_t>(r);
    const std::int64_t s = sire[i], d = dam[i];
    // A record with two negative parents counts once. The old count is compared, so only the first
    // hit sets the row.
    if (s < 0 || d < 0) {
      if (negative++ == 0) first_negative = r;
    }
    // Requiring s > 0 leaves out 0 0, two unknown parents, and pairs such as -1 -1, which are
    // counted as negative above.
    if (s == d && s > 0) {
      if (same++ == 0) first_same = r;
    }
  }
  if (negative == 0 && same == 0) return;
  const std::string file(pedigree_name.trimmed());
  if (negative > 0) {
    const auto i = static_cast<std::size_t>(first_negative);
    // When both parents are negative the sire is quoted: -1 and -2 give -1.
    const bool sire_negative = sire[i] < 0;
    const std::string code = std::to_string(sire_negative ? sire[i] : dam[i]);
    io.diagnostic("note: " + record_place(file, first_negative, rows_are_lines) + ": the " +
                  (sire_negative ? "sire" : "dam") + " number " + code + " is negative; " + records(negative) +
                  " a negative sire or dam number. A parent number that is not an animal number is an unlisted "
                  "parent: under option 1 it counts as unknown, under option 2 the animals that share it get it as "
                  "a common parent and are taken as related. If " + code +
                  " stands for an unknown parent, write 0 instead");
  }
  if (same > 0) {
    const std::string code = std::to_string(sire[static_cast<std::size_t>(first_same)]);
    io.diagnostic("note: " + record_place(file, first_same, rows_are_lines) + ": the sire and the dam are both " +
                  code + "; " + records(same) + " the same sire and dam number. If " + code +
                  " stands for an unknown parent, write 0 instead");
  }
}

}  // namespace inb
