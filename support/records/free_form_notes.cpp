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
#include "support/records/digits.hpp"
#include "support/records/free_form.hpp"
#include "support/system/platform.hpp"
#include "support/system/run_stop.hpp"

namespace inb {
namespace {

// Turns what a read finds wrong with a value, a record or the data's end into one message, and
// keeps the run-wide counts from which status() picks the exit status. The value methods count
// first, so a file whose messages are silenced still affects the status. They then spend one of
// five places on a message or add to the tallies in the ReadState, which count_hidden reports and
// clears when the pass ends. Console answers have their own places and stay out of the counts. The
// tenth range error of one width, data that ends too early and UTF-16 text throw RunStop.
constexpr int shown_at_most = 5;

// The sum is made in 64 bits and stops at INT_MAX, so a flood of strays cannot turn the counter
// negative, which status() would take for no warnings.
int counted(int count, std::uint64_t more) {
  return static_cast<int>(std::min<std::uint64_t>(static_cast<std::uint64_t>(count) + more, INT_MAX));
}

}  // namespace

// ---------------------------------------------------------------------------
// Diagnostics that name the line.  Nothing of this is done while reading: the
// line of a byte is looked up (by reading the file again from its start, or
// from the start of a stretch that the counting pass found) only when a
// diagnostic is shown.

FreeFormReader::Where FreeFormReader::where_of(const ReadSource& src, long long offset) const {
  std::optional<LinePlace> place;
  if (src.console) {
    const ByteSource& in = src.in;
    if (offset < in.window_offset())  // an earlier window, gone: its last line
      return {"standard input, line " + std::to_string(std::max(1LL, in.line_ends_before_window())), "", ""};
    place = line_in_memory(in.window(), static_cast<std::size_t>(offset - in.window_offset()),
                           in.line_ends_before_window() + 1);
  } else if (src.fd >= 0) {
    LineStart from;
    // Stretches are used when they belong to the very file behind this descriptor; otherwise the
    // default start stands.
    if (const Stretches* counted = src.counted.of(platform::file_info(src.fd))) {
      // The counting pass knows how many lines stand before each stretch.
      for (std::size_t t = static_cast<std::size_t>(counted->threads); t-- > 0;)
        if (counted->bound[t] <= offset) {
          from = {counted->bound[t], counted->first_line[t] + 1};
          break;
        }
    }
    place = line_at_offset(src.fd, offset, from);
  }
  const std::string name = src.console ? "standard input" : src.name;
  // Without a place the file's name has to do, and the empty strings let callers append the rest
  // unconditionally.
  if (!place) return {name, "", ""};
  return {file_and_line(name, *place), line_reads(*place), place->text};
}

namespace {

// "1,234".
std::string with_commas(std::uint64_t n) {
  std::string digits = std::to_string(n), s;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    // A comma goes where a multiple of three digits is still to come: in "1234567" that is before
    // index 1 (6 left) and index 4 (3 left), giving "1,234,567".
    if (i > 0 && (digits.size() - i) % 3 == 0) s.push_back(',');
    s.push_back(digits[i]);
  }
  return s;
}

// ASCII letters only, whatever the locale: a byte of an accented letter in UTF-8 is no letter here
// and gets the advice about digits.
bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// What a spreadsheet makes of a whole number in a column formatted as a
// decimal number ("1.0", "276001.00") or of a long number in a narrow column
// ("2.76001E+14"): digits, one '.', digits, and for the second an exponent.
enum class SheetNumber { none, decimal, scientific };

// One index moves through the value and the whole of it must match. A value that store_value cut
// for display ends in "..." and so comes out as none, however it began.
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
    // The count is not looked at, so "12." with nothing after its point is a decimal too.
    digits();
  }
  // Plain digits are no spreadsheet form; they need a point here or an exponent below. "1E5"
  // passes without a point.
  if (i == v.size()) return point ? SheetNumber::decimal : SheetNumber::none;
  if (v[i] != 'E' && v[i] != 'e') return SheetNumber::none;
  ++i;
  if (i < v.size() && (v[i] == '+' || v[i] == '-')) ++i;
  // An exponent without digits ("2E+") or with something after it ("2E5x") is an ordinary stray
  // case.
  if (digits() == 0 || i != v.size()) return SheetNumber::none;
  return SheetNumber::scientific;
}

}  // namespace

// Called once per value, but the count grows by its number of stray characters. read_as is empty
// when the value is also out of range; range_error then follows and names the limit stored.
void FreeFormReader::warn_strays(const ReadSource& src, long long offset, std::string_view value, char first_stray,
                                 std::uint64_t strays, std::optional<std::int64_t> read_as) {
  // A slip in a console answer is asked again by the dialogue: it counts
  // toward no exit status.
  const bool console = src.console;
  if (!console) warnings_ = counted(warnings_, strays);
  if (src.state.quiet) return;  // shown when the file was read before
  // The console's answers and the files are shown apart: slips at the
  // console leave room for the warnings of the files.
  int& shown = console ? console_warnings_shown_ : warnings_shown_;
  // The test comes before where_of, which may have to read much of the file, so a file full of
  // strays costs no lookup per value once the places are used up.
  if (shown >= shown_at_most) {
    src.state.hidden_strays += strays;
    return;
  }
  const Where w = where_of(src, offset);
  // This stands before the place is taken: for a first line "animal sire dam", "animal" uses one
  // place and the other two titles none, though their characters are already in warnings_.
  if (w.at == header_noted_) return;  // the other titles of a header line
  ++shown;
  std::string text = "warning: " + w.at + ": ";
  const SheetNumber sheet = console ? SheetNumber::none : sheet_number(value);
  const std::string giving = read_as ? ", giving " + std::to_string(*read_as) : std::string();
  // The order of the cases matters: a title such as "a;b" is caught here as having no digit,
  // before the ';' case could advise on separators.
  if (holds_no_digit(value)) {
    text += '"';
    text += shown_bytes(value);
    text += "\" is not a number (it holds no digit) and is read as 0";
    text += w.reads;
    // A whole line without a digit: most likely the column titles of a
    // spreadsheet.
    if (!console && holds_no_digit(w.line_text)) {
      text += "; a line without any number is likely a header line: remove it, the file holds numbers only";
      header_noted_ = w.at;
    }
  } else if (sheet == SheetNumber::decimal) {
    text += '"';
    text += shown_bytes(value);
    text += "\" is a decimal number, as a spreadsheet writes a column formatted with decimals; its '.' is read as "
            "the digit 0";
    // For "1.0" the message says "giving 100", because the point becomes a digit between the 1 and
    // the 0.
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
  // The place was taken above, so equality means that this is the fifth and last message, the one
  // that has to announce the silence to come.
  if (shown == shown_at_most) text += "; further warnings of this kind are counted at the end of the pass";
  src.diagnostics.diagnostic(text);
}

// Counts one per value, not per character, and shares its five places with warn_strays.
// store_value calls this first, so a quoted value with strays can use two of them.
void FreeFormReader::warn_quoted_number(const ReadSource& src, long long offset, std::string_view value) {
  if (!src.console) warnings_ = counted(warnings_, 1);
  if (src.state.quiet) return;
  int& shown = src.console ? console_warnings_shown_ : warnings_shown_;
  if (shown >= shown_at_most) {
    ++src.state.hidden_quoted;
    return;
  }
  ++shown;
  const Where w = where_of(src, offset);
  std::string text = "warning: " + w.at + ": the number '" + shown_bytes(value) +
                     "' is enclosed in quotes; what stands between them is read as the number" + w.reads;
  if (shown == shown_at_most) text += "; further warnings of this kind are counted at the end of the pass";
  src.diagnostics.diagnostic(text);
}

void FreeFormReader::range_error(const ReadSource& src, long long offset, int bits, std::string_view value,
                                 bool negative) {
  // Console answers count toward no exit status and no error limit.
  const bool console = src.console;
  // Just the counter of the item's width moves, so nine errors of each width do not end anything.
  // Values of a quiet file count here as well.
  const int count = console ? 0 : bits == 32 ? ++range_errors_32_ : ++range_errors_64_;
  const std::string width = std::to_string(bits) + "-bit integer";
  // Tested before quiet and the display limit, so the stop is never silent. With >= rather than
  // ==, a further error of that width stops again if the run went on after a pass ended.
  if (count >= 10) {
    const Where w = where_of(src, offset);
    // The pair file's values end only the relationship pass.
    const char* ends = src.pass_ends ? "; this is the tenth such value of the run: the relationship pass ends"
                                              : "; this is the tenth such value of the run: the run ends";
    src.diagnostics.diagnostic("error: " + w.at + ": " + shown_bytes(value) + " is out of range for a " + width + ends +
                               w.reads);
    throw RunStop{exit_fatal_read};
  }
  if (src.state.quiet) return;
  int& shown = console ? console_range_errors_shown_ : range_errors_shown_;
  if (shown >= shown_at_most) {
    ++src.state.hidden_range;
    return;
  }
  ++shown;
  // store_value limits the value with the same call, so the message names what was stored. The
  // sign is written apart because 2^63, the magnitude of the lowest 64-bit value, does not fit a
  // signed 64-bit integer.
  const std::uint64_t m = largest_magnitude(bits, negative);
  char digits[24];
  char* end = digits;
  if (negative) *end++ = '-';
  end = std::to_chars(end, digits + sizeof digits, m).ptr;
  const Where w = where_of(src, offset);
  std::string text = "error: " + w.at + ": " + shown_bytes(value) + " is out of range for a " + width + "; set to ";
  text.append(digits, end);
  text += w.reads;
  if (shown == shown_at_most) text += "; further errors of this kind are counted at the end of the pass";
  src.diagnostics.diagnostic(text);
}

void FreeFormReader::count_hidden(const ReadSource& src) {
  ReadState& st = src.state;
  const std::string where = src.console ? "standard input" : src.name;
  Console& to = src.diagnostics;
  if (st.hidden_strays > 0)
    to.diagnostic("warning: " + where + ": and " + with_commas(st.hidden_strays) + " more stray character" +
                  (st.hidden_strays == 1 ? "" : "s") + " in numbers, each read as the digit 0 (not shown one by one)");
  if (st.hidden_quoted > 0)
    to.diagnostic("warning: " + where + ": and " + with_commas(st.hidden_quoted) + " more number" +
                  (st.hidden_quoted == 1 ? "" : "s") + " enclosed in quotes (not shown one by one)");
  if (st.hidden_range > 0)
    to.diagnostic("error: " + where + ": and " + with_commas(st.hidden_range) + " more number" +
                  (st.hidden_range == 1 ? "" : "s") +
                  " out of range, each set to the limit of its type (not shown one by one)");
  // Cleared so that a second call for the same state does not report them again.
  st.hidden_strays = st.hidden_quoted = st.hidden_range = 0;
}

[[noreturn]] void FreeFormReader::end_of_read(const ReadSource& src, long long start_offset, std::size_t filled,
                                              std::size_t wanted, bool nothing_left) const {
  // With nothing left, start_offset is the end of the data, where no byte stands; one back is the
  // last byte, and so the last line. Empty data has no such byte and keeps offset 0.
  const Where w = where_of(src, nothing_left && start_offset > 0 ? start_offset - 1 : start_offset);
  if (src.console) {
    src.diagnostics.diagnostic("standard input ended where an answer was needed (after " +
                               w.at.substr(std::string_view("standard input, ").size()) +
                               "): every question must be answered");
    throw RunStop{exit_fatal_read};
  }
  const std::string& name = src.name;
  std::string text = name + ": the file ends where more values were needed: ";
  if (nothing_left && start_offset > 0) {
    text += "a read of " + std::to_string(wanted) + " value" + (wanted == 1 ? "" : "s") + " found nothing after " +
            w.at.substr(name.size() + 2) + ", the last line";
  } else {
    text += "the read that began on " + w.at.substr(name.size() + 2) + w.reads + " took " +
            std::to_string(filled) + " of its " + std::to_string(wanted) + " values";
  }
  if (src.state.one_record_per_line)
    text += "; every line that is not blank must hold one record of three numbers (animal, sire, dam)";
  src.diagnostics.diagnostic(text);
  throw RunStop{exit_fatal_read};
}

// The flag belongs to the reader, not to the file, and read() tests it, so one short record is
// told per run. No counter moves, so this message alone leaves the exit status at 0.
void FreeFormReader::note_short_record(const ReadSource& src, long long offset, std::size_t filled,
                                       std::size_t wanted) {
  short_record_noted_ = true;
  const Where w = where_of(src, offset);
  std::string text = w.at + ": the record holds " + std::to_string(filled) + " value" + (filled == 1 ? "" : "s") +
                     " where " + std::to_string(wanted) + " (animal, sire, dam) are needed" + w.reads +
                     "; the missing values are taken from the next line that holds any, so the records from here on "
                     "are misread: write 0 for an unknown parent (an empty cell is no value)";
  src.diagnostics.diagnostic(text);
}

std::string FreeFormReader::line_of_offset(const ReadSource& src, long long offset) const {
  const Where w = where_of(src, offset);
  return w.at + w.reads;
}

// Also empty when the answer's line has left the console window, since where_of then has no text
// to give.
std::string FreeFormReader::answer_typed(const ReadSource& src) const {
  if (src.state.first_value_offset < 0) return "";
  return where_of(src, src.state.first_value_offset).line_text;
}

void FreeFormReader::check_text_start(const ReadSource& src) const {
  // Set before the early returns, so that console input and sources without a descriptor are not
  // looked at again either.
  src.state.text_checked = true;
  if (src.console || src.fd < 0) return;
  char first[4];
  const long got = platform::read_at(src.fd, first, sizeof first, 0);
  // An empty file or a failed read passes here without a word; the reading that follows meets the
  // same data and deals with it.
  if (got <= 0 || !looks_like_utf16(std::string_view(first, static_cast<std::size_t>(got)))) return;
  src.diagnostics.diagnostic(
      src.name +
      " looks like UTF-16 text (\"Unicode text\" of a spreadsheet or an editor), which the program cannot "
      "read: save it as plain text (\"Text (Tab delimited)\" or CSV; ANSI, Shift-JIS or UTF-8)");
  throw RunStop{exit_fatal_read};
}

// Range errors outrank warnings, however many there are of each.
int FreeFormReader::status() const {
  if (range_errors_32_ + range_errors_64_ > 0) return exit_range_error;
  if (warnings_ > 0) return exit_warning;
  return exit_ok;
}

}  // namespace inb
