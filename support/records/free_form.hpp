#pragma once
// The free-form reader: values of a channel's bytes into the items of a
// read, with its diagnostics (stray characters, quoted numbers, values out of
// range, records cut short, text left on a line, the end of the data), what
// it has said already, and the warnings and errors it counted, which decide
// the exit status together with what else the run reported.
//
// It works on the bytes it is handed (a ReadSource: one channel's ByteSource,
// what the reader noted of that file, and the names for its diagnostics) and
// knows nothing of channels, files or the console beyond them.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "support/console/console.hpp"
#include "support/records/counted_lines.hpp"
#include "support/records/text_field.hpp"
#include "support/system/byte_source.hpp"

namespace inb {

// An item of a free-form read.
using ReadItem = std::variant<std::int32_t*, std::int64_t*, TextField*>;

// What a read does at the end of the data: end the run (status 16, with a
// diagnostic naming the file), or return false to the caller.
enum class AtEnd { stop, branch };

// Text that reads left on their lines: where the first such text is, and on
// how many lines.
struct RestOfLines {
  long long first_offset = -1;
  std::int64_t lines = 0;
};

// What the reader notes of the file open on one channel, from its opening
// to its closing.
struct ReadState {
  bool one_record_per_line = false;  // a line end inside a read is noted (pedigree records)
  bool ran_over_line = false;        // a read of such records ran over the end of a line
  bool text_checked = false;         // the start of the channel's data was looked at for UTF-16 (once a channel)
  long long first_value_offset = -1;  // where the first value of the last read began
  bool watch_rest = false;            // text left on a line by a read is noted
  RestOfLines rest;
  bool values_read = false;  // a read was made since the file was opened
  bool quiet = false;        // the file's values were read before: their diagnostics were shown then
  std::uint64_t hidden_strays = 0, hidden_quoted = 0, hidden_range = 0;  // not shown in this pass
};

// One channel's data as the reader is handed it.
struct ReadSource {
  ByteSource& in;
  ReadState& state;
  const std::string& name;  // the file's name as given ("standard input" for the console)
  int fd;                   // the file's descriptor (the line of a byte is read from it), -1 for none
  bool console;             // the console's answers: asked again by the dialogue, counted toward no status
  bool pass_ends;           // a tenth value out of range ends only the pass that reads it (the pair file)
  Console& diagnostics;          // where diagnostics go
  const CountedLines& counted;   // the stretches of the file counted last, to find lines sooner
};

class FreeFormReader {
 public:
  // Free-form read of items from the next unread line on (record_io.hpp
  // says how values read).  Returns false when the branch was taken at the
  // end of the data.  A read error of the data throws std::system_error.
  bool read(const ReadSource& src, std::span<const ReadItem> items, AtEnd at_end);

  // A file opened on a channel: its state starts afresh.  The values of an
  // input file read before (the pedigree file in later passes) are not
  // diagnosed again: each warning is shown once.
  void opened(ReadState& state, const std::string& name, bool input) const;
  // The end of a pass over the channel's data: how many warnings and errors
  // were not shown one by one.  With read_only, the file's values count as
  // read (and diagnosed) when a read was made.
  void end_pass(const ReadSource& src, bool read_only = false);

  // From now on, text left on its line by a read is noted (rest_of_lines).
  static void watch_rest_of_lines(ReadState& state);
  // Such text so far; with to_the_end, the lines after the last read too.
  static RestOfLines rest_of_lines(const ReadSource& src, bool to_the_end);

  // "pairs.txt, line 3 (the line reads "...")" for a byte of the data.
  std::string line_of_offset(const ReadSource& src, long long offset) const;
  // The console line on which the last read found its first value; "" when unknown.
  std::string answer_typed(const ReadSource& src) const;

  // The exit status that the values read give: 8 after a value out of
  // range, 4 after a warning, else 0 (console answers count toward none).
  int status() const;

 private:
  // For a byte of the data: "ped.txt, line 12", ` (the line reads "...")`
  // and the line's text (diagnostic_text.hpp).
  struct Where {
    std::string at, reads, line_text;
  };
  Where where_of(const ReadSource& src, long long offset) const;

  template <class Value>
  void store_value(const ReadSource& src, const Value& v, const ReadItem& item);
  // Counts the stray characters of a value (warning) or an out-of-range
  // value (error); the diagnostics name the file, the line and the value.
  void warn_strays(const ReadSource& src, long long offset, std::string_view value, char first_stray,
                   std::uint64_t strays, std::optional<std::int64_t> read_as);
  void warn_quoted_number(const ReadSource& src, long long offset, std::string_view value);
  void range_error(const ReadSource& src, long long offset, int bits, std::string_view value, bool negative);
  void count_hidden(const ReadSource& src);
  // The end of the data in a read that began at start_offset (with
  // nothing_left, at the end of the data) and had filled `filled` of its
  // `wanted` items.
  [[noreturn]] void end_of_read(const ReadSource& src, long long start_offset, std::size_t filled,
                                std::size_t wanted, bool nothing_left) const;
  void note_short_record(const ReadSource& src, long long offset, std::size_t filled, std::size_t wanted);
  // Data that looks like UTF-16 text ends the run (status 16) at its first read.
  void check_text_start(const ReadSource& src) const;
  static void watch_rest_of_line(const ReadSource& src);

  // Counted over the whole run (console answers not).
  int warnings_ = 0;         // stray characters and quoted numbers
  int range_errors_32_ = 0;  // out-of-range values of 32-bit items
  int range_errors_64_ = 0;  // out-of-range values of 64-bit items
  // What has been said already.
  int warnings_shown_ = 0;  // stray characters and quoted numbers: one diagnostic for each value
  int range_errors_shown_ = 0;
  int console_warnings_shown_ = 0, console_range_errors_shown_ = 0;  // those of console answers
  bool short_record_noted_ = false;
  std::string header_noted_;               // the file and line of a header line already shown
  std::vector<std::string> values_shown_;  // input files whose values were read (and diagnosed) once
};

}  // namespace inb
