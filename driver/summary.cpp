/*
 * Gathers inbreeding figures over a coded pedigree and turns them into a plain text report that
 * goes to a file or to standard error. The coefficients must be taken first, while the pedigree
 * arrays are in code order; this leaves the totals, the class and generation tallies and the row
 * of the most inbred animal in the object. Once the rows are back in file order, a second call
 * turns that row into an animal number. The text is then built from these members, the run
 * settings and the optional pair and mating figures, and written out separately.
 */
#include "driver/summary.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "support/records/storage.hpp"
#include "support/system/platform.hpp"

namespace inb {
namespace {

// A coefficient as the result files show it, in millionths: the classes and
// the count of inbred animals agree with what a user reads there.
std::int64_t millionths(float f) { return std::llround(static_cast<double>(f) * 1e6); }

// Output longer than 63 characters is cut by snprintf, not written past the buffer.
std::string fixed(double value, int decimals) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

// Right-aligns the text; one already as wide as the column is kept whole, so a large count shifts
// its line instead of losing digits.
std::string padded(const std::string& text, std::size_t width) {
  return text.size() >= width ? text : std::string(width - text.size(), ' ') + text;
}

// An empty whole gives 0.00 % instead of a division by zero; 1 of 8 gives 12.50 %.
std::string share(std::int64_t part, std::int64_t whole) {
  return fixed(whole > 0 ? 100.0 * static_cast<double>(part) / static_cast<double>(whole) : 0.0, 2) + " %";
}

constexpr int bar_width = 40;

// A file name for the report: UTF-8, and a name in no UTF-8 form (bytes of
// another code) with those bytes as \xNN.
std::string name_text(const TextField& name) {
  const std::string utf8 = platform::name_in_utf8(std::string(name.trimmed()));
  std::string out;
  for (std::size_t i = 0; i < utf8.size();) {
    const auto c = static_cast<unsigned char>(utf8[i]);
    // The lead byte's high bits give the length of the sequence; 0 marks a byte that cannot start
    // one, such as a stray continuation byte.
    const std::size_t length = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    bool whole = length > 0 && i + length <= utf8.size();
    for (std::size_t k = 1; whole && k < length; ++k) whole = (static_cast<unsigned char>(utf8[i + k]) >> 6) == 2;
    // Control characters are escaped too, so a line feed in a name shows as \x0a and cannot break
    // the report line. On failure only one byte is consumed: E9 followed by "t" gives \xe9, and
    // "t" is then read afresh.
    if (whole && c >= 0x20 && c != 0x7f) {
      out.append(utf8, i, length);
      i += length;
    } else {
      static constexpr char hex[] = "0123456789abcdef";
      out += "\\x";
      out.push_back(hex[c >> 4]);
      out.push_back(hex[c & 15]);
      ++i;
    }
  }
  return out;
}

}  // namespace

// The tallies are added to and never reset, so an object serves one run.
void RunSummary::take_coefficients(Io& io, std::int32_t nped, std::int32_t nadd, std::span<const std::int64_t> in,
                                   std::span<const std::int64_t> p1, std::span<const std::int64_t> p2,
                                   std::span<const float> f0) {
  nped_ = nped;
  nadd_ = nadd;
  // Summed in 64 bits, so that the two 32-bit counts cannot overflow.
  const std::int64_t n = std::int64_t{nped} + nadd;
  // Generation: 0 for an animal of unknown parents, else one more than its
  // later-born parent's; parents have smaller codes than their offspring.
  WorkArray<std::int32_t> generation =
      local_array<std::int32_t>(io, static_cast<std::size_t>(n) + 1, "the generations of the summary");
  // With -1 for the unknown parent, two unknown parents give max(-1, -1) + 1 = 0, and a single
  // known parent of generation 3 gives 4, without a special case.
  generation[0] = -1;
  for (std::int64_t c = 1; c <= n; ++c) {
    const auto i = static_cast<std::size_t>(c);
    const float f = f0[i];
    const std::int64_t micro = millionths(f);
    const std::int32_t g =
        std::max(generation[static_cast<std::size_t>(p1[i])], generation[static_cast<std::size_t>(p2[i])]) + 1;
    generation[i] = g;
    // A generation is at most one above those already met, so the tallies grow by one element at a
    // time and no generation in between stays empty.
    if (static_cast<std::size_t>(g) >= generation_count_.size()) {
      generation_count_.resize(static_cast<std::size_t>(g) + 1, 0);
      generation_sum_.resize(static_cast<std::size_t>(g) + 1, 0.0);
    }
    ++generation_count_[static_cast<std::size_t>(g)];
    generation_sum_[static_cast<std::size_t>(g)] += static_cast<double>(f);
    sum_ += static_cast<double>(f);
    // The bounds are 1/16, 1/8 and 1/4 in millionths, each belonging to the class below it: 0.0625
    // gives 62500 and class 1. A coefficient of 0.0000004 rounds to 0, so it falls in class 0 and
    // is not counted as inbred, though it still enters the overall sum.
    const int k = micro <= 0 ? 0 : micro <= 62500 ? 1 : micro <= 125000 ? 2 : micro <= 250000 ? 3 : 4;
    ++classes_[k];
    if (micro > 0) {
      ++inbred_;
      inbred_sum_ += static_cast<double>(f);
      // Row in file order: the added parents first, then the file's animals.
      const std::int64_t row = c <= nadd ? c : in[i];
      // Codes do not follow file order, so equal coefficients are settled by the smaller row,
      // making the animal named independent of the coding.
      if (largest_row_ == 0 || f > largest_ || (f == largest_ && row < largest_row_)) {
        largest_ = f;
        largest_row_ = row;
      }
    }
  }
}

// Here the array is indexed by row, unlike the code-indexed one of the first call. With no inbred
// animal the row is 0 and nothing is looked up.
void RunSummary::take_numbers(std::span<const std::int64_t> in) {
  if (largest_row_ > 0) largest_number_ = in[static_cast<std::size_t>(largest_row_)];
}

std::string RunSummary::text(const RunSettings& s, const PairFigures* pairs, const MatingFigures* matings) const {
  const std::int64_t n = nped_ + nadd_;
  std::string t;
  auto line = [&](const std::string& l) {
    t += l;
    t += '\n';
  };
  line("Summary of the inbreeding run on " + name_text(s.infiles[1]));
  line("");
  line("Animals in the pedigree file: " + std::to_string(nped_));
  line("Parents added as animals:     " + std::to_string(nadd_) +
       (s.parentopt == 2 ? " (unlisted parents common to several animals)" : " (unlisted parents taken as unknown)"));
  line("Animals in the results:       " + std::to_string(n));
  line("Inbred animals:               " + std::to_string(inbred_) + " (" + share(inbred_, n) + ")");
  line("Mean coefficient, all:        " + fixed(n > 0 ? sum_ / static_cast<double>(n) : 0.0, 6));
  line("Mean coefficient, inbred:     " + fixed(inbred_ > 0 ? inbred_sum_ / static_cast<double>(inbred_) : 0.0, 6));
  if (largest_row_ > 0)
    line("Largest coefficient:          " + fixed(static_cast<double>(largest_), 6) + " (animal " +
         std::to_string(largest_number_) + ")");
  else
    line("Largest coefficient:          0.000000 (no animal is inbred)");
  line("");
  line("Coefficient class      animals     share");
  const char* const class_names[5] = {"0", "(0, 1/16]", "(1/16, 1/8]", "(1/8, 1/4]", "above 1/4"};
  // Names are filled to 16 characters; a longer one would make the unsigned subtraction wrap.
  for (int k = 0; k < 5; ++k)
    line("  " + std::string(class_names[k]) + std::string(16 - std::string(class_names[k]).size(), ' ') +
         padded(std::to_string(classes_[k]), 12) + padded(share(classes_[k], n), 10));
  line("");
  const std::size_t generations = generation_count_.size();
  line("Generations:                  " + std::to_string(generations) +
       " (an animal of unknown parents is of generation 0, any other one generation after the later of its "
       "parents)");
  line("  generation      animals  mean coefficient");
  // The highest generation mean sets the scale of the bars.
  double top = 0.0;
  for (std::size_t g = 0; g < generations; ++g)
    if (generation_count_[g] > 0) top = std::max(top, generation_sum_[g] / static_cast<double>(generation_count_[g]));
  for (std::size_t g = 0; g < generations; ++g) {
    const double mean = generation_count_[g] > 0 ? generation_sum_[g] / static_cast<double>(generation_count_[g]) : 0.0;
    // The highest mean gets 40 marks and the others their proportion: 0.01 against a top of 0.04
    // gives 10. A mean below 1/80 of the top rounds to no bar, and a top of 0 skips the division.
    const auto bar = top > 0.0 ? static_cast<std::size_t>(std::lround(bar_width * mean / top)) : 0;
    line(padded(std::to_string(g), 12) + padded(std::to_string(generation_count_[g]), 13) + padded(fixed(mean, 6), 18) +
         (bar > 0 ? "  " + std::string(bar, '#') : std::string()));
  }
  // Shared by pairs and matings. The fill widths 28 and 25 make up for the different lengths of
  // "Mean" and "Largest", so both values start in the same column; the label must not exceed 25
  // characters.
  auto pair_lines = [&](const std::string& what, const std::string& file, const PairFigures& p, const char* of,
                        const char* largest_of) {
    line("");
    if (p.abandoned) {
      line(what + (what == "Pairs" ? ": none, the relationship pass was abandoned (the console or standard error "
                                     "says why)"
                                   : ": none, the mating pass was abandoned (standard error says why)"));
      return;
    }
    line(what + " (" + file + "): " + std::to_string(p.count));
    // Leaving here keeps the mean below from dividing by zero.
    if (p.count == 0) return;
    line("  Mean " + std::string(of) + ":" + std::string(28 - std::string(of).size(), ' ') +
         fixed(p.sum / static_cast<double>(p.count), 6));
    line("  Largest " + std::string(of) + ":" + std::string(25 - std::string(of).size(), ' ') +
         fixed(static_cast<double>(p.largest), 6) + " (" + largest_of + " " + std::to_string(p.largest_first) +
         " and " + std::to_string(p.largest_second) + ")");
  };
  if (pairs != nullptr) pair_lines("Pairs", name_text(s.outfiles[3]), *pairs, "relationship", "pair");
  if (matings != nullptr) {
    pair_lines("Matings", name_text(s.mating_results), matings->offspring, "offspring inbreeding", "sire and dam");
    // Relationships carry their own count, tested apart from that of the offspring figures.
    if (matings->relationship.count > 0) {
      const PairFigures& r = matings->relationship;
      line("  Mean relationship:" + std::string(16, ' ') + fixed(r.sum / static_cast<double>(r.count), 6));
      line("  Largest relationship:" + std::string(13, ' ') + fixed(static_cast<double>(r.largest), 6) +
           " (sire and dam " + std::to_string(r.largest_first) + " and " + std::to_string(r.largest_second) + ")");
    }
  }
  return t;
}

// The text must end with a line end, because the file branch drops the last character unseen;
// standard error receives the text whole.
void write_summary(Io& io, const RunSettings& s, const std::string& text) {
  if (s.summary_to_standard_error()) {
    io.write_standard_error(text);
    return;
  }
  io.end_lines_with_lf(summary_channel);
  io.openfile(summary_channel, s.summary, OpenMode::result);
  // The report goes as one text; its last line end comes with the writing.
  io.writefixed(summary_channel, layouts::A, {std::string_view(text).substr(0, text.size() - 1)});
  io.closefile(summary_channel);
}

}  // namespace inb
