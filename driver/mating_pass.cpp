#include "driver/mating_pass.hpp"

#include <charconv>
#include <string>
#include <utility>
#include <vector>

#include "coefficients/mating_coefficients.hpp"
#include "coefficients/pair_ancestry.hpp"
#include "driver/animal_numbers.hpp"
#include "support/console/diagnostic_text.hpp"
#include "support/records/layout.hpp"
#include "support/records/storage.hpp"
#include "support/sorting/ifind.hpp"
#include "support/system/run_stop.hpp"

namespace inb {
namespace {

// The bytes of a line of the mating list that are looked at.
constexpr std::size_t line_length = 256;

// The lines of the mating list that cannot be taken, as they are listed.
struct Problems {
  static constexpr int shown = 20;
  std::int64_t count = 0;
  std::vector<std::string> first;
  void add(std::string text) {
    if (count++ < shown) first.push_back(std::move(text));
  }
};

enum class LineKind { nothing, mating, malformed };

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// One integer of up to 19 digits with an optional sign.
bool parse_number(std::string_view text, std::int64_t& value) {
  std::size_t start = 0;
  if (!text.empty() && text[0] == '+') start = 1;
  if (start == text.size() || (text[0] == '+' && text.size() > 1 && text[1] == '-')) return false;
  const char* end = text.data() + text.size();
  const auto [p, error] = std::from_chars(text.data() + start, end, value);
  return error == std::errc() && p == end;
}

// A line of the mating list: nothing (blank, or a # comment), a sire and a
// dam number (blanks, tabs or one comma between; a # comment may follow), or
// something else.
LineKind read_mating(std::string_view line, std::int64_t& sire, std::int64_t& dam) {
  const std::size_t hash = line.find('#');
  std::string_view data = line.substr(0, hash);
  std::string_view fields[3];
  int count = 0;
  std::size_t i = 0;
  while (i < data.size()) {
    while (i < data.size() && is_blank(data[i])) ++i;
    if (i == data.size()) break;
    if (count > 0 && data[i] == ',') {
      ++i;
      while (i < data.size() && is_blank(data[i])) ++i;
    }
    const std::size_t start = i;
    while (i < data.size() && !is_blank(data[i]) && data[i] != ',') ++i;
    if (count == 3) return LineKind::malformed;
    fields[count++] = data.substr(start, i - start);
  }
  if (count == 0) return LineKind::nothing;
  if (count != 2 || !parse_number(fields[0], sire) || !parse_number(fields[1], dam)) return LineKind::malformed;
  return LineKind::mating;
}

// The matings as read: the numbers and, once checked, the animals' input
// positions, then their codes.
struct Matings {
  std::vector<std::int64_t> sire_number, dam_number;
  std::vector<std::int64_t> code;  // sires 0 .. n-1, dams n .. 2n-1
};

// Reads the mating list and checks every number against the animal numbers
// of the pedigree file (sorted in scratch, their file rows in row_list).
// False when a line cannot be taken (every such line is listed).
bool read_matings(Io& io, std::int32_t nped, std::int32_t nadd, const TextField& name,
                  std::span<const std::int64_t> row_list, std::span<const std::int64_t> scratch, Matings& m) {
  const std::string file(name.trimmed());
  io.openfile(mating_channel, name, OpenMode::input);
  TextField line(line_length);
  Problems problems;
  std::vector<std::int64_t> sire_position, dam_position;
  for (std::int64_t number = 1; io.readline(mating_channel, line, AtEnd::branch); ++number) {
    std::int64_t s = 0, d = 0;
    const std::string_view text = line.trimmed();
    const LineKind kind = read_mating(text, s, d);
    if (kind == LineKind::nothing) continue;
    auto where = [&] { return file + ", line " + std::to_string(number) + " (\"" + shown_bytes(text) + "\")"; };
    if (kind == LineKind::malformed) {
      problems.add(where() + ": not a sire number and a dam number");
      continue;
    }
    const std::int32_t ps = ifind(s, nped, scratch), pd = ifind(d, nped, scratch);
    if (ps == 0 || pd == 0) {
      std::string which = ps == 0 && pd == 0 ? "neither " + std::to_string(s) + " nor " + std::to_string(d) + " is"
                          : ps == 0          ? "the sire " + std::to_string(s) + " is not"
                                             : "the dam " + std::to_string(d) + " is not";
      problems.add(where() + ": " + which + " an animal of the pedigree file");
      continue;
    }
    if (problems.count > 0) continue;
    obtain_storage(
        io, [&] { return "the matings of " + file + " (" + std::to_string(m.sire_number.size()) + " matings)"; },
        [&] {
          m.sire_number.push_back(s);
          m.dam_number.push_back(d);
          sire_position.push_back(row_list[static_cast<std::size_t>(ps)] + nadd);
          dam_position.push_back(row_list[static_cast<std::size_t>(pd)] + nadd);
        });
  }
  io.closefile(mating_channel);
  if (problems.count > 0) {
    io.diagnostic("the mating list " + file + " has " + std::to_string(problems.count) +
                  (problems.count == 1 ? " line" : " lines") +
                  " that cannot be taken (each line holds a sire number and a dam number, animals of the pedigree "
                  "file; blank lines and lines that begin with # are passed over):");
    for (const std::string& p : problems.first) io.diagnostic("  " + p);
    if (problems.count > Problems::shown)
      io.diagnostic("  and " + std::to_string(problems.count - Problems::shown) + " more");
    return false;
  }
  m.code = std::move(sire_position);
  m.code.insert(m.code.end(), dam_position.begin(), dam_position.end());
  return true;
}

}  // namespace

std::int32_t mating_pass(Io& io, std::int32_t nped, std::int32_t nadd, std::span<const std::int64_t> animal,
                         std::span<const std::int64_t> sire, std::span<const std::int64_t> dam,
                         std::span<const float> dvar, std::span<const float> fcoef, const TextField& pedigree_name,
                         const TextField& matings_name, const TextField& results_name, std::span<std::int64_t> row_list,
                         std::span<std::int64_t> scratch, MatingFigures* figures) {
  const std::string file(matings_name.trimmed());
  auto abandon = [&](int status) {
    io.closefile(mating_channel);
    try {
      io.closefile(mating_result_channel, Disposition::remove);
    } catch (const FileFailure&) {
    }
    io.diagnostic("the mating pass is abandoned: no results are written for the mating list " + file);
    io.note_outcome(status);
    return 1;
  };
  read_animal_numbers(io, nped, pedigree_name, row_list, scratch);
  Matings m;
  try {
    try {
      if (!read_matings(io, nped, nadd, matings_name, row_list, scratch, m)) return abandon(exit_reported);
    } catch (const RunStop& stop) {
      // The mating list could not be opened or read, or ended in a read: only this pass ends.
      if (stop.status == exit_file_or_storage || stop.status == exit_fatal_read) return abandon(stop.status);
      throw;
    }
    // Position to code: the positions nadd+1 .. N are a permutation of the codes' range.
    const std::int64_t n_animals = std::int64_t{nped} + nadd;
    for (std::int64_t c = nadd + 1; c <= n_animals; ++c)
      row_list[static_cast<std::size_t>(animal[static_cast<std::size_t>(c)])] = c;
    for (std::int64_t& c : m.code) c = row_list[static_cast<std::size_t>(c)];

    const std::size_t count = m.sire_number.size();
    std::vector<float> f, r;
    obtain_storage(
        io, [&] { return "the coefficients of " + std::to_string(count) + " matings"; },
        [&] {
          f.resize(count);
          r.resize(count);
        });
    if (count > 0) {
      const Ancestry sub = ancestry_of(io, sire, dam, dvar, fcoef, m.code, scratch);
      mating_coefficients(io, sub, m.code, f, r);
    }
    io.openfile(mating_result_channel, results_name, OpenMode::result);
    for (std::size_t k = 0; k < count; ++k)
      io.writefixed(mating_result_channel, layouts::mating_record, {m.sire_number[k], m.dam_number[k], f[k], r[k]});
    io.closefile(mating_result_channel);
    if (figures != nullptr) {
      for (std::size_t k = 0; k < count; ++k) {
        figures->offspring.add(f[k], m.sire_number[k], m.dam_number[k]);
        figures->relationship.add(r[k], m.sire_number[k], m.dam_number[k]);
      }
    }
  } catch (const FileFailure&) {
    // The record layer has named the file and removed it.
    return abandon(exit_file_or_storage);
  }
  return 0;
}

}  // namespace inb
