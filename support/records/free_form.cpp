// The free-form reader (free_form.hpp): reading values into items.
//
// Lines end as line_reading.hpp says.  Nothing here ever holds a whole line:
// the source's window is scanned in place and refilled wherever it ends (in
// the middle of a line, of a value, or between a CR and its LF), a text value
// keeps only as many bytes as the longest text item of the read can take, and
// an integer is built digit by digit, so a line of any length is read in
// bounded memory.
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

#include "support/console/diagnostic_text.hpp"
#include "support/records/digits.hpp"
#include "support/records/free_form.hpp"
#include "support/records/line_reading.hpp"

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

constexpr std::size_t value_shown_at_most = 40;  // bytes of a value in a diagnostic
constexpr std::size_t text_room_local = 256;

// A plain integer (plain_integer) that ends inside the window, read into an
// integer item on the spot; false, with nothing consumed, for anything else.
inline bool take_plain_integer(ByteSource& in, const ReadItem& item) {
  std::int64_t value;
  if (auto* wide = std::get_if<std::int64_t*>(&item)) {
    if (const char* after = plain_integer(in.cur, in.end, 64, value); after && after != in.end) {
      **wide = value;
      in.cur = after;
      return true;
    }
  } else if (auto* narrow = std::get_if<std::int32_t*>(&item)) {
    if (const char* after = plain_integer(in.cur, in.end, 32, value); after && after != in.end) {
      **narrow = static_cast<std::int32_t>(value);
      in.cur = after;
      return true;
    }
  }
  return false;
}

// Room for the full reader's value: what the longest text item of the read
// can take and what a diagnostic shows, in `local` when it fits, else in
// `heap`.
void give_room(Value& v, std::span<const ReadItem> items, char (&local)[text_room_local], std::string& heap) {
  std::size_t room = 2 * value_shown_at_most;
  for (const ReadItem& item : items)
    if (const auto* t = std::get_if<TextField*>(&item)) room = std::max(room, (*t)->size());
  if (room <= text_room_local) {
    v.text = local;
  } else {
    heap.resize(room);
    v.text = heap.data();
  }
  v.room = room;
}

}  // namespace

// ---------------------------------------------------------------------------
// Free-form reading

// A value of the full reader into its item: a text item takes what was
// kept; an integer item its value, out-of-range values limited to the
// item's range, with the warnings and errors the value deserves.
template <class Value>
void FreeFormReader::store_value(const ReadSource& src, const Value& v, const ReadItem& item) {
  if (const auto* t = std::get_if<TextField*>(&item)) {
    (*t)->assign(std::string_view(v.text, v.kept));
    return;
  }
  const int bits = std::holds_alternative<std::int32_t*>(item) ? 32 : 64;
  const long long at = src.in.offset_of(src.in.cur) - 1;  // the value's last byte
  auto as_written = [&] {
    std::string text(v.text, std::min(v.kept, value_shown_at_most));
    if (v.length > text.size()) text += "...";
    return text;
  };
  if (v.delimited) warn_quoted_number(src, at, as_written());
  const std::uint64_t top = largest_magnitude(bits, v.negative);
  const bool out_of_range = v.overflow || v.magnitude > top;
  const std::uint64_t m = out_of_range ? top : v.magnitude;
  const auto value = v.negative ? static_cast<std::int64_t>(0 - m) : static_cast<std::int64_t>(m);
  if (v.strays > 0)
    warn_strays(src, at, as_written(), v.stray[0], v.strays,
                out_of_range ? std::nullopt : std::optional<std::int64_t>(value));
  if (bits == 32)
    *std::get<std::int32_t*>(item) = static_cast<std::int32_t>(value);
  else
    *std::get<std::int64_t*>(item) = value;
  if (out_of_range) range_error(src, at, bits, as_written(), v.negative);
}

bool FreeFormReader::read(const ReadSource& src, std::span<const ReadItem> items, AtEnd at_end) {
  ByteSource& in = src.in;
  ReadState& state = src.state;
  const std::size_t n = items.size();
  std::size_t k = 0;
  long long start_offset = 0;
  bool nothing_left = false;
  auto out_of_data = [&]() -> bool {
    if (at_end == AtEnd::branch) return false;
    end_of_read(src, start_offset, k, n, nothing_left);
  };
  if (!state.text_checked) check_text_start(src);
  state.values_read = true;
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

  bool comma_is_null = true;  // at the start of the read, or right after a comma
  bool first_found = false;  // where the read's first value stands is noted
  while (k < n) {
    if (in.cur == in.end && !in.fill()) return out_of_data();
    const Kind kind = kind_of(*in.cur);
    if (!first_found && kind != k_blank && kind != k_line_end) {
      first_found = true;
      state.first_value_offset = in.offset_of(in.cur);
    }
    if (kind < k_other) {
      if (kind == k_blank) {
        ++in.cur;
      } else if (kind == k_line_end) {
        // A line of blanks holds no record: only a record cut short is noted.
        if (state.one_record_per_line && k > 0) {
          state.ran_over_line = true;
          if (!short_record_noted_) note_short_record(src, in.offset_of(in.cur), k, n);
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

    if ((kind == k_digit || kind == k_sign) && take_plain_integer(in, item)) {
      ++k;
      continue;
    }

    if (!v.text) give_room(v, items, text_local, text_heap);
    std::uint64_t repeat;
    bool null;
    scan_value(in, v, repeat, null);
    if (repeat == 0) {
      store_value(src, v, item);
      ++k;
      continue;
    }
    const std::size_t copies = static_cast<std::size_t>(std::min<std::uint64_t>(repeat, n - k));
    if (!null)
      for (std::size_t j = 0; j < copies; ++j) store_value(src, v, items[k + j]);
    k += copies;
  }
  if (in.cur < in.end && *in.cur == '\n')
    ++in.cur;  // the usual end of a record
  else if (state.watch_rest)
    watch_rest_of_line(src);
  else
    finish_line(in);
  return true;
}

// The rest of a line that a read leaves: text other than blanks, tabs and
// commas before a slash or the line end is noted.
void FreeFormReader::watch_rest_of_line(const ReadSource& src) {
  ByteSource& in = src.in;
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
  if (src.state.rest.lines++ == 0) src.state.rest.first_offset = at;
}

RestOfLines FreeFormReader::rest_of_lines(const ReadSource& src, bool to_the_end) {
  if (to_the_end) {
    // Every line after the last value read.
    try {
      while (src.in.cur != src.in.end || src.in.fill()) watch_rest_of_line(src);
    } catch (const std::system_error&) {
    }
  }
  return src.state.rest;
}

void FreeFormReader::watch_rest_of_lines(ReadState& state) {
  state.watch_rest = true;
  state.rest = RestOfLines{};
}

void FreeFormReader::opened(ReadState& state, const std::string& name, bool input) const {
  const bool text_checked = state.text_checked;  // looked at once a channel
  state = ReadState{};
  state.text_checked = text_checked;
  state.quiet = input && std::find(values_shown_.begin(), values_shown_.end(), name) != values_shown_.end();
}

void FreeFormReader::end_pass(const ReadSource& src, bool read_only) {
  count_hidden(src);
  if (read_only && src.state.values_read && !src.state.quiet) values_shown_.push_back(src.name);
}

}  // namespace inb
