// Free-form reading, whole-line reading and line skipping.
//
// Lines.  A line ends at a LF, at a CR LF, or at a CR that no LF follows (the
// line ends of old Macintosh files), so LF, CR LF and CR files read the same.
// A last line without a line end is still a line.  Nothing here ever holds a whole line: the channel's window is
// scanned in place and refilled wherever it ends (in the middle of a line, of
// a value, or between a CR and its LF), a text value keeps only as many bytes
// as the longest text item of the read can take, and an integer is built
// digit by digit, so a line of any length is read in bounded memory.
//
// How the free-form reader settles the cases that need a choice:
//  - A repeat count is a run of digits of value 1 or more right before '*':
//    "3*5" is three 5s, "3*" three null values.  "0*5" is no repeat: its '*'
//    is a stray character of the number (read as 005, with a warning).
//    Copies beyond the last item go with the rest of the line.  Each copy is
//    read into its item as if it had been written out, so a stray character
//    in a repeated number is warned about once per copy.
//  - A line end separates values like a blank: "7," at the end of one line
//    and "8" on the next read as 7 and 8.  A null value comes only from a
//    comma before the first value of a read, or from a comma after another
//    comma (blanks, tabs and line ends between them allowed).
//  - A value in apostrophes or quotation marks read into an integer item gets
//    one warning, and what stands between the delimiters is then read as the
//    number (its own stray characters warned about as usual).  A delimited
//    value that is not closed before the line end ends at the line end.
//    After a closing delimiter reading goes on with the next character as
//    usual: "'ab'cd" is the two values ab and cd.
//  - Only the ASCII digits 0 to 9 are digits.
//
// Speed.  The loading pass reads millions of records of three plain numbers
// and the counting pass skips millions of lines: a plain integer that ends
// inside the window is converted on the spot (plain_integer), and lines are
// skipped with memchr (for the LF, then for a CR before it).  Everything else goes through the full reader
// (scan_value), which works byte by byte and refills as it goes.
#include <charconv>
#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <system_error>

#include "support/channel.hpp"
#include "support/diagnostic_text.hpp"
#include "support/digits.hpp"
#include "support/platform.hpp"

namespace inb {
namespace {

// Byte classes.  The first four end an undelimited value.
enum Kind : unsigned char { k_blank, k_comma, k_slash, k_line_end, k_other, k_quote, k_digit, k_sign };

constexpr std::array<Kind, 256> make_kinds() {
  std::array<Kind, 256> t{};
  for (auto& k : t) k = k_other;
  t[' '] = t['\t'] = k_blank;
  t[','] = k_comma;
  t['/'] = k_slash;
  t['\r'] = t['\n'] = k_line_end;
  t['\''] = t['"'] = k_quote;
  for (int c = '0'; c <= '9'; ++c) t[static_cast<unsigned char>(c)] = k_digit;
  t['+'] = t['-'] = k_sign;
  return t;
}
constexpr std::array<Kind, 256> kinds = make_kinds();

inline Kind kind_of(int c) { return kinds[static_cast<unsigned char>(c)]; }

// The bytes that end a value are the same here as for plain integers.
constexpr bool same_value_ends() {
  for (int c = 0; c < 256; ++c)
    if ((kinds[static_cast<std::size_t>(c)] < k_other) != ends_value(c)) return false;
  return true;
}
static_assert(same_value_ends());

constexpr std::uint64_t magnitude_bound = std::uint64_t{1} << 63;  // beyond every item's range

static_assert(largest_magnitude(64, true) == magnitude_bound);

// The first line end (CR or LF) in [p, e), or e.
inline const char* line_end_in(const char* p, const char* e) {
  const char* lf = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(e - p)));
  const char* stop = lf ? lf : e;
  const char* cr = static_cast<const char*>(std::memchr(p, '\r', static_cast<std::size_t>(stop - p)));
  return cr ? cr : stop;
}

// Consumes the line end at in.cur (a CR or a LF): a CR and the LF right after
// it are one line end.
inline void consume_line_end(ByteSource& in) {
  if (*in.cur++ == '\r' && in.peek() == '\n') ++in.cur;
}

// Consumes the rest of the current line, its line end included; at the end
// of the data, what is left.
void finish_line(ByteSource& in) {
  for (;;) {
    if (in.cur == in.end && !in.fill()) return;
    const char* t = line_end_in(in.cur, in.end);
    if (t != in.end) {
      in.cur = t;
      consume_line_end(in);
      return;
    }
    in.cur = in.end;
  }
}

// One value as the full reader takes it: its first bytes (the content, for a
// delimited value) for text items and diagnostics, and at the same time its
// reading as an integer.
struct Value {
  char* text = nullptr;
  std::size_t room = 0;    // bytes of the value kept
  std::size_t kept = 0;
  std::uint64_t length = 0;
  bool delimited = false;
  bool negative = false;
  bool overflow = false;    // the magnitude went beyond 2^63
  std::uint64_t magnitude = 0;
  std::uint64_t strays = 0;  // characters read as the digit 0
  std::array<char, 5> stray{};  // the first of them (no more are ever shown)

  void reset() {
    kept = 0;
    length = 0;
    delimited = negative = overflow = false;
    magnitude = 0;
    strays = 0;
  }

  void put(char c) {
    if (kept < room) text[kept++] = c;
    const unsigned d = static_cast<unsigned char>(c) - unsigned{'0'};
    if (d < 10) {
      digit(d);
    } else if (length == 0 && (c == '+' || c == '-')) {
      negative = c == '-';
    } else {
      if (strays < stray.size()) stray[strays] = c;
      ++strays;
      digit(0);
    }
    ++length;
  }

  void digit(unsigned d) {
    if (overflow) return;
    if (magnitude > (magnitude_bound - d) / 10)
      overflow = true;
    else
      magnitude = magnitude * 10 + d;
  }
};

// An undelimited value from in.cur on, up to the byte that ends it (left
// unread).
void scan_plain(ByteSource& in, Value& v) {
  for (;;) {
    if (in.cur == in.end && !in.fill()) return;
    const char* p = in.cur;
    const char* e = in.end;
    while (p < e && !ends_value(*p)) v.put(*p++);
    in.cur = p;
    if (p < e) return;
  }
}

// A value at its opening delimiter, up to and including its closing one; a
// doubled delimiter inside stands for one.  Unclosed, it ends at the line end.
void scan_delimited(ByteSource& in, Value& v) {
  const char q = *in.cur++;
  v.delimited = true;
  for (;;) {
    const int c = in.peek();
    if (c < 0 || c == '\n' || c == '\r') return;
    ++in.cur;
    if (c == q) {
      if (in.peek() != q) return;
      ++in.cur;
    }
    v.put(static_cast<char>(c));
  }
}

// The value at in.cur (a byte that does not end a value).  For "r*c" and
// "r*", repeat is r (else 0) and null tells that no value follows the '*'.
void scan_value(ByteSource& in, Value& v, std::uint64_t& repeat, bool& null) {
  v.reset();
  repeat = 0;
  null = false;
  const Kind first = kind_of(*in.cur);
  if (first == k_quote) {
    scan_delimited(in, v);
    return;
  }
  if (first == k_digit) {
    for (int c = in.peek(); c >= 0 && kind_of(c) == k_digit; c = in.peek()) {
      v.put(static_cast<char>(c));
      ++in.cur;
    }
    if (in.peek() == '*' && (v.magnitude > 0 || v.overflow)) {
      repeat = v.overflow ? UINT64_MAX : v.magnitude;
      ++in.cur;
      v.reset();
      const int c = in.peek();
      if (c < 0 || ends_value(c)) {
        null = true;
        return;
      }
      if (kind_of(c) == k_quote) {
        scan_delimited(in, v);
        return;
      }
    }
  }
  scan_plain(in, v);
}

constexpr int shown_at_most = 5;
constexpr std::size_t value_shown_at_most = 40;  // bytes of a value in a diagnostic
constexpr std::size_t text_room_local = 256;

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
    const auto info = platform::file_info(ch.fd);
    if (counted_ && info && info->device == counted_->device && info->inode == counted_->inode &&
        info->size == counted_->size && info->mtime_ns == counted_->mtime_ns) {
      // The counting pass knows how many lines stand before each stretch.
      for (std::size_t t = static_cast<std::size_t>(counted_->threads); t-- > 0;)
        if (counted_->bound[t] <= offset) {
          from = {counted_->bound[t], counted_->first_line[t] + 1};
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
  int& shown = console ? console_warnings_shown_ : warnings_shown_;
  if (shown >= shown_at_most) {
    ch.hidden_strays += strays;
    return;
  }
  const Where w = where_of(number, offset);
  if (w.at == header_noted_) return;  // the other titles of a header line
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
      header_noted_ = w.at;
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
  int& shown = ch.console ? console_warnings_shown_ : warnings_shown_;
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
  int& shown = console ? console_range_errors_shown_ : range_errors_shown_;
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
  short_record_noted_ = true;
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

// ---------------------------------------------------------------------------
// Free-form reading

bool Io::read_items(int number, Channel& ch, std::span<const ReadItem> items, AtEnd at_end) {
  ByteSource& in = ch.in;
  const std::size_t n = items.size();
  std::size_t k = 0;
  long long start_offset = 0;
  bool nothing_left = false;
  auto out_of_data = [&]() -> bool {
    if (at_end == AtEnd::branch) return false;
    end_of_read(number, start_offset, k, n, nothing_left);
  };
  if (!ch.text_checked) check_text_start(number);
  ch.values_read = true;
  start_offset = in.offset_of(in.cur);
  if (in.cur == in.end && !in.fill()) {
    nothing_left = true;
    return out_of_data();
  }
  start_offset = in.offset_of(in.cur);

  // The full reader's value, set up when first needed.
  Value v;
  char text_local[text_room_local];
  std::string text_heap;
  auto prepare = [&] {
    std::size_t room = 2 * value_shown_at_most;
    for (const ReadItem& item : items)
      if (const auto* t = std::get_if<TextField*>(&item)) room = std::max(room, (*t)->size());
    if (room <= text_room_local) {
      v.text = text_local;
    } else {
      text_heap.resize(room);
      v.text = text_heap.data();
    }
    v.room = room;
  };

  auto store = [&](const ReadItem& item) {
    if (const auto* t = std::get_if<TextField*>(&item)) {
      (*t)->assign(std::string_view(v.text, v.kept));
      return;
    }
    const int bits = std::holds_alternative<std::int32_t*>(item) ? 32 : 64;
    const long long at = in.offset_of(in.cur) - 1;  // the value's last byte
    auto as_written = [&] {
      std::string text(v.text, std::min(v.kept, value_shown_at_most));
      if (v.length > text.size()) text += "...";
      return text;
    };
    if (v.delimited) warn_quoted_number(number, at, as_written());
    const std::uint64_t top = largest_magnitude(bits, v.negative);
    const bool out_of_range = v.overflow || v.magnitude > top;
    const std::uint64_t m = out_of_range ? top : v.magnitude;
    const auto value = v.negative ? static_cast<std::int64_t>(0 - m) : static_cast<std::int64_t>(m);
    if (v.strays > 0)
      warn_strays(number, at, as_written(), v.stray[0], v.strays,
                  out_of_range ? std::nullopt : std::optional<std::int64_t>(value));
    if (bits == 32)
      *std::get<std::int32_t*>(item) = static_cast<std::int32_t>(value);
    else
      *std::get<std::int64_t*>(item) = value;
    if (out_of_range) range_error(number, at, bits, as_written(), v.negative);
  };

  bool comma_is_null = true;  // at the start of the read, or right after a comma
  bool first_found = false;  // where the read's first value stands is noted
  while (k < n) {
    if (in.cur == in.end && !in.fill()) return out_of_data();
    const Kind kind = kind_of(*in.cur);
    if (!first_found && kind != k_blank && kind != k_line_end) {
      first_found = true;
      ch.first_value_offset = in.offset_of(in.cur);
    }
    if (kind < k_other) {
      if (kind == k_blank) {
        ++in.cur;
      } else if (kind == k_line_end) {
        // A line of blanks holds no record: only a record cut short is noted.
        if (ch.one_record_per_line && k > 0) {
          ch.ran_over_line = true;
          if (!short_record_noted_) note_short_record(number, in.offset_of(in.cur), k, n);
        }
        finish_line(in);
      } else if (kind == k_comma) {
        ++in.cur;
        if (comma_is_null) ++k;
        comma_is_null = true;
      } else {  // a slash
        ++in.cur;
        finish_line(in);
        return true;
      }
      continue;
    }
    comma_is_null = false;
    const ReadItem& item = items[k];

    if (kind == k_digit || kind == k_sign) {
      std::int64_t value;
      if (auto* wide = std::get_if<std::int64_t*>(&item)) {
        if (const char* after = plain_integer(in.cur, in.end, 64, value); after && after != in.end) {
          **wide = value;
          in.cur = after;
          ++k;
          continue;
        }
      } else if (auto* narrow = std::get_if<std::int32_t*>(&item)) {
        if (const char* after = plain_integer(in.cur, in.end, 32, value); after && after != in.end) {
          **narrow = static_cast<std::int32_t>(value);
          in.cur = after;
          ++k;
          continue;
        }
      }
    }

    if (!v.text) prepare();
    std::uint64_t repeat;
    bool null;
    scan_value(in, v, repeat, null);
    if (repeat == 0) {
      store(item);
      ++k;
      continue;
    }
    const std::size_t copies = static_cast<std::size_t>(std::min<std::uint64_t>(repeat, n - k));
    if (!null)
      for (std::size_t j = 0; j < copies; ++j) store(items[k + j]);
    k += copies;
  }
  if (in.cur < in.end && *in.cur == '\n')
    ++in.cur;  // the usual end of a record
  else if (ch.watch_rest)
    watch_rest_of_line(ch);
  else
    finish_line(in);
  return true;
}

// The rest of a line that a read leaves: text other than blanks, tabs and
// commas before a slash or the line end is noted.
void Io::watch_rest_of_line(Channel& ch) {
  ByteSource& in = ch.in;
  bool text = false, slash = false;
  long long at = -1;
  for (;;) {
    if (in.cur == in.end && !in.fill()) break;
    const char c = *in.cur;
    if (c == '\r' || c == '\n') {
      consume_line_end(in);
      break;
    }
    if (c == '/') slash = true;
    if (!slash && !text && c != ' ' && c != '\t' && c != ',') {
      text = true;
      at = in.offset_of(in.cur);
    }
    ++in.cur;
  }
  if (!text) return;
  if (ch.rest_lines++ == 0) ch.first_rest_offset = at;
}

Io::RestOfLines Io::rest_of_lines(int number, bool to_the_end) {
  Channel& ch = reading(number);
  if (to_the_end) {
    // Every line after the last value read.
    try {
      while (ch.in.cur != ch.in.end || ch.in.fill()) watch_rest_of_line(ch);
    } catch (const std::system_error&) {
    }
  }
  return {ch.first_rest_offset, ch.rest_lines};
}

void Io::watch_rest_of_lines(int number) {
  Channel& ch = reading(number);
  ch.watch_rest = true;
  ch.rest_lines = 0;
  ch.first_rest_offset = -1;
}

long long Io::last_read_offset(int number) { return channel(number).first_value_offset; }

std::string Io::line_of_offset(int number, long long offset) {
  const Where w = where_of(number, offset);
  return w.at + w.reads;
}

// ---------------------------------------------------------------------------
// Whole lines

bool Io::readline(int number, TextField& text, AtEnd at_end) {
  Channel& ch = reading(number);
  ByteSource& in = ch.in;
  try {
    if (in.cur == in.end && !in.fill()) {
      if (at_end == AtEnd::branch) return false;
      end_of_data(number);
    }

    // The usual case: the whole line is in the window.
    const char* t = line_end_in(in.cur, in.end);
    if (t != in.end) {
      text.assign(std::string_view(in.cur, static_cast<std::size_t>(t - in.cur)));
      in.cur = t;
      consume_line_end(in);
      return true;
    }

    // A line that goes on beyond the window: only its first bytes are kept.
    std::string kept;
    for (;;) {
      const char* p = in.cur;
      t = line_end_in(p, in.end);
      kept.append(p, std::min(static_cast<std::size_t>(t - p), text.size() - kept.size()));
      in.cur = t;
      if (t != in.end) {
        consume_line_end(in);
        break;
      }
      if (!in.fill()) break;
    }
    text.assign(kept);
    return true;
  } catch (const std::system_error& e) {
    diagnostic("cannot read " + ch.name + ": " +
               std::strerror(e.code().value()));
    fail_file(&ch, "read", 0);
  }
}

bool Io::skip_line_seen(int number, bool& blank) {
  Channel& ch = reading(number);
  ByteSource& in = ch.in;
  try {
    if (in.cur == in.end && !in.fill()) return false;
    blank = true;
    for (;;) {
      if (in.cur == in.end && !in.fill()) return true;
      const char c = *in.cur;
      if (c == '\r' || c == '\n') {
        consume_line_end(in);
        return true;
      }
      if (c != ' ' && c != '\t') {
        blank = false;
        finish_line(in);
        return true;
      }
      ++in.cur;
    }
  } catch (const std::system_error& e) {
    diagnostic("cannot read " + ch.name + ": " + std::strerror(e.code().value()));
    fail_file(&ch, "read", 0);
  }
}

bool Io::skipline(int number, AtEnd at_end) {
  // A file channel that is connected is taken as it is; every other case
  // (the console, a channel not in use) goes through the full checks.
  Channel* file = number >= 0 && static_cast<std::size_t>(number) < channels_.size() ? channels_[number].get() : nullptr;
  Channel& ch = file && file->connected && !file->console ? *file : reading(number);
  ByteSource& in = ch.in;
  try {
    if (in.cur == in.end && !in.fill()) {
      if (at_end == AtEnd::branch) return false;
      end_of_data(number);
    }
    finish_line(in);  // a last line without a line end ends with the data
    return true;
  } catch (const std::system_error& e) {
    diagnostic("cannot read " + ch.name + ": " +
               std::strerror(e.code().value()));
    fail_file(&ch, "read", 0);
  }
}

}  // namespace inb
