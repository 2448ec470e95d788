/*
 * Reads a pedigree file into memory, splits it into numeric records and turns the animal numbers
 * into consecutive codes. The stages run in that order, text to FileRecords to FilePedigree, and
 * the second and third take the file name only for their messages. Bad input at a stage ends the
 * process through refuse, so a returned result has passed that stage's checks. Coding depends on
 * parse having rejected animal number 0, which the hash table uses to mark a free slot.
 */
#include "bench/bench_pedigree.hpp"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace bench {
namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// Animal number -> record (file order), open addressing.
class ListedAnimals {
 public:
  // The table gets a power of two of slots, at least twice the records plus 16. For 100 records
  // that is 216, so bits_ climbs from 4 to 8 and gives 256 slots. At least half the slots stay
  // free, which is what ends the probing in slot().
  explicit ListedAnimals(std::size_t records) {
    while ((std::size_t{1} << bits_) < 2 * records + 16) ++bits_;
    key_.assign(std::size_t{1} << bits_, 0);
    record_.assign(std::size_t{1} << bits_, -1);
  }
  // The record of an animal number, -1 if it is not listed.
  std::int64_t find(std::uint64_t number) const { return record_[slot(number)]; }
  // Lists a number; the record it had when already listed, else -1.
  std::int64_t add(std::uint64_t number, std::int64_t record) {
    const std::size_t h = slot(number);
    if (key_[h] == number) return record_[h];
    key_[h] = number;
    record_[h] = record;
    return -1;
  }

 private:
  // Returns the slot holding the number or, if it is absent, the free slot where it belongs, so
  // find and add share one probe. The shift keeps the top bits_ bits of the product, and the mask
  // wraps the linear probe at the table's end.
  std::size_t slot(std::uint64_t number) const {
    const std::size_t mask = (std::size_t{1} << bits_) - 1;
    std::size_t h = static_cast<std::size_t>((number * 0x9E3779B97F4A7C15ull) >> (64 - bits_));
    while (key_[h] != 0 && key_[h] != number) h = (h + 1) & mask;
    return h;
  }
  int bits_ = 4;
  std::vector<std::uint64_t> key_;  // 0 = free (0 is never an animal number)
  std::vector<std::int64_t> record_;
};


}  // namespace

[[noreturn]] void refuse(const std::string& message) {
  std::fprintf(stderr, "inbcoe_bench: %s\n", message.c_str());
  std::exit(2);
}

std::string read_whole(const char* name) {
  std::FILE* f = std::fopen(name, "rb");
  if (f == nullptr) refuse(std::string("cannot open ") + name + ": " + std::strerror(errno));
  std::string text;
  constexpr std::size_t block = std::size_t{1} << 24;
  std::size_t used = 0;
  for (;;) {
    text.resize(used + block);
    const std::size_t got = std::fread(text.data() + used, 1, block, f);
    used += got;
    // A short block means end of file or an error; ferror tells them apart and has to be asked
    // before the stream is closed.
    if (got < block) break;
  }
  const bool failed = std::ferror(f) != 0;
  std::fclose(f);
  if (failed) refuse(std::string("cannot read ") + name);
  text.resize(used);
  return text;
}


FileRecords parse(std::string_view text, const char* name) {
  FileRecords f;
  // An upper bound on the records, since empty lines count too; the extra one covers a last line
  // without a newline.
  const std::size_t lines = static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1;
  f.animal.reserve(lines);
  f.sire.reserve(lines);
  f.dam.reserve(lines);
  f.line.reserve(lines);
  const char* p = text.data();
  const char* const end = p + text.size();
  for (std::int64_t line = 1; p < end; ++line) {
    const char* eol = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
    if (eol == nullptr) eol = end;
    std::uint64_t v[3];
    int k = 0;
    for (const char* q = p;;) {
      while (q < eol && is_blank(*q)) ++q;
      if (q == eol) break;
      if (k == 3) refuse(std::string(name) + " line " + std::to_string(line) + ": more than three numbers");
      const auto [next, ec] = std::from_chars(q, eol, v[k]);
      // The number must run up to a blank or the line's end, so "12a" is refused. A minus sign or
      // a value beyond 64 bits fails in from_chars and gets the same message.
      if (ec != std::errc() || (next < eol && !is_blank(*next)))
        refuse(std::string(name) + " line " + std::to_string(line) + ": not a number: \"" +
               std::string(q, static_cast<std::size_t>(std::find_if(q, eol, is_blank) - q)) + "\"");
      ++k;
      q = next;
    }
    p = eol + 1;
    if (k == 0) continue;  // an empty line
    if (k != 3)
      refuse(std::string(name) + " line " + std::to_string(line) + ": " + std::to_string(k) +
             " number(s); animal, sire and dam expected");
    if (v[0] == 0) refuse(std::string(name) + " line " + std::to_string(line) + ": animal number 0");
    f.animal.push_back(v[0]);
    f.sire.push_back(v[1]);
    f.dam.push_back(v[2]);
    // Skipped empty lines make record index and line number differ, so messages need the stored
    // line.
    f.line.push_back(line);
  }
  return f;
}

FilePedigree code(const FileRecords& f, const char* name) {
  FilePedigree out;
  const std::int64_t records = static_cast<std::int64_t>(f.animal.size());
  out.records = records;
  ListedAnimals listed(f.animal.size());
  // All animals are listed before any parent is looked up; otherwise a parent placed later in the
  // file would pass for an unlisted one.
  for (std::int64_t r = 0; r < records; ++r) {
    const std::int64_t before = listed.add(f.animal[r], r);
    if (before >= 0)
      refuse(std::string(name) + ": animal " + std::to_string(f.animal[r]) + " is listed twice (lines " +
             std::to_string(f.line[before]) + " and " + std::to_string(f.line[r]) + ")");
  }
  // A parent: the record it is listed in + 1, 0 unknown, -1 not listed.
  std::vector<std::int64_t> sire_of(f.animal.size()), dam_of(f.animal.size());
  std::vector<std::uint64_t> unlisted;
  for (std::int64_t r = 0; r < records; ++r) {
    for (int which = 0; which < 2; ++which) {
      const std::uint64_t number = which == 0 ? f.sire[r] : f.dam[r];
      std::int64_t ref = 0;
      if (number != 0) {
        const std::int64_t q = listed.find(number);
        if (q < 0) {
          ref = -1;
          unlisted.push_back(number);
        } else if (q >= r) {
          refuse(std::string(name) + " line " + std::to_string(f.line[r]) + ": the " + (which == 0 ? "sire" : "dam") +
                 " " + std::to_string(number) + " of animal " + std::to_string(f.animal[r]) +
                 (q == r ? " is the animal itself"
                         : " is listed after it, on line " + std::to_string(f.line[q]) +
                               ": the file must be in birth order, parents before their offspring"));
        } else {
          ref = q + 1;
        }
      }
      (which == 0 ? sire_of : dam_of)[r] = ref;
    }
  }
  // The unlisted numbers in ascending order, those used twice or more coded.
  std::sort(unlisted.begin(), unlisted.end());
  std::vector<std::uint64_t> base_numbers;
  for (std::size_t k = 0; k < unlisted.size();) {
    std::size_t e = k + 1;
    while (e < unlisted.size() && unlisted[e] == unlisted[k]) ++e;
    // Uses are counted per reference, so one record naming the same unlisted number as sire and
    // dam already makes it a base animal.
    if (e - k >= 2)
      base_numbers.push_back(unlisted[k]);
    else
      ++out.unlisted_once;
    k = e;
  }
  const std::int64_t base = static_cast<std::int64_t>(base_numbers.size());
  out.base = base;
  if (base + records > std::numeric_limits<std::int32_t>::max() - 2)
    refuse(std::string(name) + ": too many animals for 32-bit codes");
  // Gives 0, the code of an unknown parent, for an unlisted number used only once.
  const auto base_code = [&](std::uint64_t number) -> std::int64_t {
    const auto it = std::lower_bound(base_numbers.begin(), base_numbers.end(), number);
    return it != base_numbers.end() && *it == number ? 1 + (it - base_numbers.begin()) : 0;
  };
  Pedigree& p = out.p;
  p.n = static_cast<std::int32_t>(base + records);
  p.sire.assign(p.n + 2u, 0);
  p.dam.assign(p.n + 2u, 0);
  p.dvar.assign(p.n + 2u, 0.0f);
  p.fcoef.assign(p.n + 2u, 0.0f);
  for (std::int64_t r = 0; r < records; ++r) {
    const std::int64_t s = sire_of[r], d = dam_of[r];
    // With base = 2, record r = 3 has code 6; a sire in record 0 has s = 1 and so code 3. Parents
    // thus always have smaller codes than their offspring.
    p.sire[base + r + 1] = s > 0 ? base + s : s < 0 ? base_code(f.sire[r]) : 0;
    p.dam[base + r + 1] = d > 0 ? base + d : d < 0 ? base_code(f.dam[r]) : 0;
  }
  return out;
}

}  // namespace bench
