// The free-form reader's diagnostics: the line of a byte, stray characters,
// numbers in quotation marks, values out of range, records cut short, and the
// counts of those not shown one by one.
#include <algorithm>
#include <charconv>
#include <climits>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "support/console/diagnostic_text.hpp"
#include "support/records/channel.hpp"
#include "support/records/digits.hpp"
#include "support/system/platform.hpp"

namespace inb {
namespace {

constexpr int shown_at_most = 5;

int counted(int count, std::uint64_t more) {
  return static_cast<int>(std::min<std::uint64_t>(static_cast<std::uint64_t>(count) + more, INT_MAX));
}

}  // namespace

// ---------------------------------------------------------------------------
// Diagnostics that name the line.  Nothing of this is done while reading: the
// line of a byte is looked up (by reading the file again from its start, or
// from the start of a stretch that the counting pass found) only when a
// diagnostic is shown.

Io::Where Io::where_of(int number, long long offset) {
  Channel& ch = channel(number);
  std::optional<LinePlace> place;
  if (ch.console) {
    const ByteSource& in = ch.in;
    if (offset < in.window_offset())  // an earlier window, gone: its last line
      return {"standard input, line " + std::to_string(std::max(1LL, in.line_ends_before_window())), "", ""};
    place = line_in_memory(in.window(), static_cast<std::size_t>(offset - in.window_offset()),
                           in.line_ends_before_window() + 1);
  } else if (ch.fd >= 0) {
    LineStart from;
    if (const Stretches* counted = counted_.of(platform::file_info(ch.fd))) {
      // The counting pass knows how many lines stand before each stretch.
      for (std::size_t t = static_cast<std::size_t>(counted->threads); t-- > 0;)
        if (counted->bound[t] <= offset) {
          from = {counted->bound[t], counted->first_line[t] + 1};
          break;
        }
    }
    place = line_at_offset(ch.fd, offset, from);
  }
  const std::string name = ch.console ? "standard input" : ch.name;
  if (!place) return {name, "", ""};
  return {file_and_line(name, *place), line_reads(*place), place->text};
}

namespace {

// "1,234".
std::string with_commas(std::uint64_t n) {
  std::string digits = std::to_string(n), s;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) s.push_back(',');
    s.push_back(digits[i]);
  }
  return s;
}

bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// What a spreadsheet makes of a whole number in a column formatted as a
// decimal number ("1.0", "276001.00") or of a long number in a narrow column
// ("2.76001E+14"): digits, one '.', digits, and for the second an exponent.
enum class SheetNumber { none, decimal, scientific };

SheetNumber sheet_number(std::string_view v) {
  std::size_t i = 0;
  if (i < v.size() && (v[i] == '+' || v[i] == '-')) ++i;
  const auto digits = [&] {
    const std::size_t from = i;
    while (i < v.size() && v[i] >= '0' && v[i] <= '9') ++i;
    return i - from;
  };
  if (digits() == 0) return SheetNumber::none;
  bool point = false;
  if (i < v.size() && (v[i] == '.' || v[i] == ',')) {
    if (v[i] == ',') return SheetNumber::none;
    ++i;
    point = true;
    digits();
  }
  if (i == v.size()) return point ? SheetNumber::decimal : SheetNumber::none;
  if (v[i] != 'E' && v[i] != 'e') return SheetNumber::none;
  ++i;
  if (i < v.size() && (v[i] == '+' || v[i] == '-')) ++i;
  if (digits() == 0 || i != v.size()) return SheetNumber::none;
  return SheetNumber::scientific;
}

}  // namespace

void Io::warn_strays(int number, long long offset, std::string_view value, char first_stray, std::uint64_t strays,
                     std::optional<std::int64_t> read_as) {
  // A slip in a console answer is asked again by the dialogue: it counts
  // toward no exit status.
  Channel& ch = channel(number);
  const bool console = ch.console;
  if (!console) warnings_ = counted(warnings_, strays);
  if (ch.quiet) return;  // shown when the file was read before
  // The console's answers and the files are shown apart: slips at the
  // console leave room for the warnings of the files.
  int& shown = console ? said_.console_warnings_shown : said_.warnings_shown;
  if (shown >= shown_at_most) {
    ch.hidden_strays += strays;
    return;
  }
  const Where w = where_of(number, offset);
  if (w.at == said_.header_noted) return;  // the other titles of a header line
  ++shown;
  std::string text = "warning: " + w.at + ": ";
  const SheetNumber sheet = console ? SheetNumber::none : sheet_number(value);
  const std::string giving = read_as ? ", giving " + std::to_string(*read_as) : std::string();
  if (holds_no_digit(value)) {
    text += '"';
    text += shown_bytes(value);
    text += "\" is not a number (it holds no digit) and is read as 0";
    text += w.reads;
    // A whole line without a digit: most likely the column titles of a
    // spreadsheet.
    if (!console && holds_no_digit(w.line_text)) {
      text += "; a line without any number is likely a header line: remove it, the file holds numbers only";
      said_.header_noted = w.at;
    }
  } else if (sheet == SheetNumber::decimal) {
    text += '"';
    text += shown_bytes(value);
    text += "\" is a decimal number, as a spreadsheet writes a column formatted with decimals; its '.' is read as "
            "the digit 0";
    text += giving + ", not the number meant" + w.reads;
    text += "; format the column as a whole number (no decimal places) and save the file again";
  } else if (sheet == SheetNumber::scientific) {
    text += '"';
    text += shown_bytes(value);
    text += "\" is in scientific notation, as a spreadsheet writes a long number in a narrow column; its '.', 'E' "
            "and sign are read as the digit 0";
    text += giving + ", and the digits it left out are lost" + w.reads;
    text += "; format the column as a whole number (Number, no decimal places) and save the file again";
  } else if (!console && value.find(';') != std::string_view::npos) {
    text += "character ';' in the number \"" + shown_bytes(value) + "\" is read as the digit 0" + giving + w.reads +
            "; a ';' does not separate values: save the file with commas, blanks or tabs between the values "
            "(in a spreadsheet: CSV with commas, or tab-delimited text)";
  } else {
    text += "character '" + shown_bytes(std::string_view(&first_stray, 1)) + "' in the number \"" + shown_bytes(value) +
            "\" is read as the digit 0" + giving;
    text += w.reads;
    if (!console)
      text += is_letter(first_stray) ? "; identifiers with letters must be recoded to numbers first (user guide, "
                                       "\"Preparing your pedigree file\")"
                                     : "; write numbers with the digits 0 to 9 only";
  }
  if (shown == shown_at_most) text += "; further warnings of this kind are counted at the end of the pass";
  diagnostic(text);
}

void Io::warn_quoted_number(int number, long long offset, std::string_view value) {
  Channel& ch = channel(number);
  if (!ch.console) warnings_ = counted(warnings_, 1);
  if (ch.quiet) return;
  int& shown = ch.console ? said_.console_warnings_shown : said_.warnings_shown;
  if (shown >= shown_at_most) {
    ++ch.hidden_quoted;
    return;
  }
  ++shown;
  const Where w = where_of(number, offset);
  std::string text = "warning: " + w.at + ": the number '" + shown_bytes(value) +
                     "' is enclosed in quotes; what stands between them is read as the number" + w.reads;
  if (shown == shown_at_most) text += "; further warnings of this kind are counted at the end of the pass";
  diagnostic(text);
}

void Io::range_error(int number, long long offset, int bits, std::string_view value, bool negative) {
  // Console answers count toward no exit status and no error limit.
  Channel& ch = channel(number);
  const bool console = ch.console;
  const int count = console ? 0 : bits == 32 ? ++range_errors_32_ : ++range_errors_64_;
  const std::string width = std::to_string(bits) + "-bit integer";
  if (count >= 10) {
    const Where w = where_of(number, offset);
    // The pair file's values end only the relationship pass.
    const char* ends = number == pair_channel ? "; this is the tenth such value of the run: the relationship pass ends"
                                              : "; this is the tenth such value of the run: the run ends";
    diagnostic("error: " + w.at + ": " + shown_bytes(value) + " is out of range for a " + width + ends + w.reads);
    stoprun(exit_fatal_read);
  }
  if (ch.quiet) return;
  int& shown = console ? said_.console_range_errors_shown : range_errors_shown_;
  if (shown >= shown_at_most) {
    ++ch.hidden_range;
    return;
  }
  ++shown;
  const std::uint64_t m = largest_magnitude(bits, negative);
  char digits[24];
  char* end = digits;
  if (negative) *end++ = '-';
  end = std::to_chars(end, digits + sizeof digits, m).ptr;
  const Where w = where_of(number, offset);
  std::string text = "error: " + w.at + ": " + shown_bytes(value) + " is out of range for a " + width + "; set to ";
  text.append(digits, end);
  text += w.reads;
  if (shown == shown_at_most) text += "; further errors of this kind are counted at the end of the pass";
  diagnostic(text);
}

void Io::count_hidden(Channel& ch) {
  const std::string where = ch.console ? "standard input" : ch.name;
  if (ch.hidden_strays > 0)
    diagnostic("warning: " + where + ": and " + with_commas(ch.hidden_strays) + " more stray character" +
               (ch.hidden_strays == 1 ? "" : "s") + " in numbers, each read as the digit 0 (not shown one by one)");
  if (ch.hidden_quoted > 0)
    diagnostic("warning: " + where + ": and " + with_commas(ch.hidden_quoted) + " more number" +
               (ch.hidden_quoted == 1 ? "" : "s") + " enclosed in quotes (not shown one by one)");
  if (ch.hidden_range > 0)
    diagnostic("error: " + where + ": and " + with_commas(ch.hidden_range) + " more number" +
               (ch.hidden_range == 1 ? "" : "s") + " out of range, each set to the limit of its type (not shown one by one)");
  ch.hidden_strays = ch.hidden_quoted = ch.hidden_range = 0;
}

[[noreturn]] void Io::end_of_read(int number, long long start_offset, std::size_t filled, std::size_t wanted,
                                  bool nothing_left) {
  Channel& ch = channel(number);
  const Where w = where_of(number, nothing_left && start_offset > 0 ? start_offset - 1 : start_offset);
  if (ch.console) {
    diagnostic("standard input ended where an answer was needed (after " +
               w.at.substr(std::string_view("standard input, ").size()) + "): every question must be answered");
    stoprun(exit_fatal_read);
  }
  std::string text = ch.name + ": the file ends where more values were needed: ";
  if (nothing_left && start_offset > 0) {
    text += "a read of " + std::to_string(wanted) + " value" + (wanted == 1 ? "" : "s") + " found nothing after " +
            w.at.substr(ch.name.size() + 2) + ", the last line";
  } else {
    text += "the read that began on " + w.at.substr(ch.name.size() + 2) + w.reads + " took " +
            std::to_string(filled) + " of its " + std::to_string(wanted) + " values";
  }
  if (ch.one_record_per_line)
    text += "; every line that is not blank must hold one record of three numbers (animal, sire, dam)";
  diagnostic(text);
  stoprun(exit_fatal_read);
}

void Io::expect_one_record_per_line(int number) { reading(number).one_record_per_line = true; }

void Io::note_short_record(int number, long long offset, std::size_t filled, std::size_t wanted) {
  said_.short_record_noted = true;
  const Where w = where_of(number, offset);
  std::string text = w.at + ": the record holds " + std::to_string(filled) + " value" + (filled == 1 ? "" : "s") +
                     " where " + std::to_string(wanted) + " (animal, sire, dam) are needed" + w.reads +
                     "; the missing values are taken from the next line that holds any, so the records from here on "
                     "are misread: write 0 for an unknown parent (an empty cell is no value)";
  diagnostic(text);
}

bool Io::records_ran_over_lines(int number) { return channel(number).ran_over_line; }

std::string Io::answer_typed() {
  const Channel& ch = channel(console_in);
  if (ch.first_value_offset < 0) return "";
  return where_of(console_in, ch.first_value_offset).line_text;
}

void Io::check_text_start(int number) {
  Channel& ch = channel(number);
  ch.text_checked = true;
  if (ch.console || ch.fd < 0) return;
  char first[4];
  const long got = platform::read_at(ch.fd, first, sizeof first, 0);
  if (got <= 0 || !looks_like_utf16(std::string_view(first, static_cast<std::size_t>(got)))) return;
  diagnostic(ch.name +
             " looks like UTF-16 text (\"Unicode text\" of a spreadsheet or an editor), which the program cannot "
             "read: save it as plain text (\"Text (Tab delimited)\" or CSV; ANSI, Shift-JIS or UTF-8)");
  stoprun(exit_fatal_read);
}

}  // namespace inb
