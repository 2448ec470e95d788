/*
 * Reads the pedigree file in two separate passes, a count and a load, each of which opens the file
 * and closes it again. The load relies on the nped it is given and does not check the arrays,
 * which must reach row first_row + nped - 1.
 */
#include "driver/pedigree_file.hpp"

#include <string>

#include "support/console/messages.hpp"

namespace inb {

std::int32_t count_pedigree(Io& io, const TextField& pedigree_name, std::int32_t limit) {
  io.openfile(pedigree_channel, pedigree_name, OpenMode::input);
  // Every record is counted (a line of blanks alone holds none), so a file
  // at the limit reports its full count.
  const std::int64_t count = io.count_records(pedigree_channel);
  // A count equal to the limit is already too many: with a limit of 1000, 999 records pass and
  // 1000 end the run. Staying below a 32-bit limit also means that the cast at the return loses
  // nothing.
  if (count >= limit) {
    io.closefile(pedigree_channel);
    io.writefree(console_out);
    io.writefixed(console_out, layouts::A, {msg::over_limit});
    io.writefixed(console_out, layouts::A, {msg::raise_limit_count});
    io.writefixed(console_out, layouts::A_I10, {msg::animals_in_file, count});
    io.writefree(console_out);
    io.diagnostic(std::string(pedigree_name.trimmed()) + " holds " + std::to_string(count) +
                  " records; the program takes at most " + std::to_string(limit - 1) +
                  " (each line that holds more than blanks and tabs is a record; blank lines do not count); the "
                  "limit is fixed in the program: use a smaller pedigree, for example the animals of interest and "
                  "their ancestors");
    io.stoprun(exit_reported);
  }
  io.closefile(pedigree_channel);
  io.writefree(console_out);
  io.writefixed(console_out, layouts::A_I10, {msg::total_animals, count});
  io.writefree(console_out);
  return static_cast<std::int32_t>(count);
}

bool load_pedigree(Io& io, const TextField& pedigree_name, std::int32_t nped, std::int64_t first_row,
                   std::span<std::int64_t> animal, std::span<std::int64_t> sire, std::span<std::int64_t> dam) {
  io.openfile(pedigree_channel, pedigree_name, OpenMode::input);
  // When this quicker read returns false, the loop below reads all nped records in free form and
  // writes every row again from first_row on, so rows it may have filled do not matter.
  if (io.read_plain_records(pedigree_channel, nped, first_row, animal, sire, dam)) {
    io.closefile(pedigree_channel);
    return true;
  }
  // A record that runs over the end of its line is noted with that line.
  io.expect_one_record_per_line(pedigree_channel);
  for (std::int64_t k = 0; k < nped; ++k) {
    const auto r = static_cast<std::size_t>(first_row + k);
    animal[r] = sire[r] = dam[r] = 0;
    io.readfree(pedigree_channel, {&animal[r], &sire[r], &dam[r]});
  }
  // Taken while the channel is still open; it tells the caller whether a row number can be used to
  // find a line.
  const bool one_per_line = !io.records_ran_over_lines(pedigree_channel);
  io.closefile(pedigree_channel);
  return one_per_line;
}

}  // namespace inb
