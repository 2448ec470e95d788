#pragma once
// The record layer: every line the program reads or writes goes through it.
//
// Channels: 5 is the console input (standard input), 6 the console output
// (standard output); 11, 12, 21, 22 and 23 are files, connected by openfile and
// disconnected by closefile.  Every line written ends with CR LF.  On reading, a
// line runs up to and including the next LF; its text is what stands before
// the first CR or LF in it; a last line without LF is still a line.
//
// Diagnostics of the record layer (malformed numbers, out-of-range values,
// end of file, files that cannot be opened, read, written or removed) go to
// standard error; standard output carries only the program's own console lines.
#include <array>
#include <cstdint>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <vector>
#include <string>
#include <string_view>
#include <variant>

#include "support/byte_source.hpp"
#include "support/layout.hpp"
#include "support/run_stop.hpp"
#include "support/text_field.hpp"

namespace inb {

inline constexpr int console_in = 5;
inline constexpr int console_out = 6;

// An item of a free-form read.
using ReadItem = std::variant<std::int32_t*, std::int64_t*, TextField*>;

// What a read does at the end of the data: end the run (status 16, with a
// diagnostic naming the channel), or return false to the caller.
enum class AtEnd { stop, branch };

enum class OpenMode {
  open_or_create,  // an existing file, or a new empty one; read-only when the file is marked so
  create_new,      // a new file; fails when one of that name exists (result files)
  result,          // open-or-create, written from its start; removed if writing fails
  input,           // an existing file, read only, never created; must not change during the run
};

enum class Disposition { keep, remove };

class Io {
 public:
  // The console on the given descriptors (0, 1, 2 in the program).
  Io(int console_in_fd, int console_out_fd, int diagnostics_fd);
  ~Io();
  Io(Io&&) = default;
  Io(const Io&) = delete;
  Io& operator=(const Io&) = delete;

  // A console held in memory, for tests: input is what channel 5 reads;
  // console_text() and diagnostics_text() collect what was written.
  static Io in_memory(std::string console_input);
  const std::string& console_text() const { return console_capture_; }
  const std::string& diagnostics_text() const { return diagnostics_capture_; }

  // Free-form read of items from the next unread line on.  Values are
  // separated by blanks or tabs, or by one comma with blanks or tabs around it;
  // a line end also separates.  Empty lines are passed over.  ",," or a comma
  // first is a null value (the item keeps its value); a slash ends the read,
  // leaving the remaining items as they were; r*c is r copies of c and r* r
  // null values; a text value may be enclosed in ' or " (a doubled delimiter
  // inside stands for one).  When the last item is filled the rest of the line
  // is discarded.  Returns false when the branch was taken at end of data.
  bool readfree(int channel, std::initializer_list<ReadItem> items, AtEnd at_end = AtEnd::stop);
  bool readfree(int channel, std::span<const ReadItem> items, AtEnd at_end = AtEnd::stop);

  // The next line, whole, into a text item (cut or blank-padded).  End of
  // data ends the run (status 16).
  void readline(int channel, TextField& text);

  // Consumes one line, an empty one included.  Returns false when the branch
  // was taken because no line was left.
  bool skipline(int channel, AtEnd at_end = AtEnd::stop);

  // The file open on the channel holds one record per line: a read that
  // runs past the end of a line before its items are filled gets a note
  // naming that line (once in the run).
  void expect_one_record_per_line(int channel);

  // The number of lines of the file open on the channel, from its start (a
  // last line without LF counts), counted by several threads; the same count
  // as skipline until its end-of-file branch.
  std::int64_t count_lines(int channel);

  // Reads records of three integers from lines 1 .. count of the file open
  // on the channel into rows first_row .. first_row + count - 1 of a, b, c,
  // with several threads, when every one of those lines is a plain record:
  // three integers of at most 19 digits with an optional sign, separated by
  // blanks, tabs or single commas, anything after the third discarded.  Then
  // the result is exactly that of count free-form reads.  Returns false when
  // some line is not plain (or the file has fewer lines): the rows hold
  // nothing of value then, the channel is as it was, and the caller reads the
  // file with readfree.
  bool read_plain_records(int channel, std::int64_t count, std::int64_t first_row, std::span<std::int64_t> a,
                          std::span<std::int64_t> b, std::span<std::int64_t> c);

  // Writes one line in a fixed layout.
  void writefixed(int channel, const Layout& layout, std::initializer_list<WriteItem> values);
  void writefixed(int channel, const Layout& layout, std::span<const WriteItem> values);
  // Writes one free-form line; with no values a single blank (a separating line).
  void writefree(int channel, std::initializer_list<std::int64_t> values = {});
  void writefree(int channel, std::span<const std::int64_t> values);

  // True when a file or directory of that name exists (trailing blanks are
  // not part of the name, leading blanks are).  A refused name (see
  // name_refused) gets a diagnostic and does not exist.
  bool fileexists(const TextField& name);

  void openfile(int channel, const TextField& name, OpenMode mode = OpenMode::open_or_create);
  void closefile(int channel, Disposition disposition = Disposition::keep);
  // Back to the first line of a file open for reading.
  void rewindfile(int channel);

  // The local time of day as hhmmss.sss.
  std::string clocktime() const;

  // Ends the run at once; prints nothing.
  [[noreturn]] void stoprun(int status = exit_reported);

  // A diagnostic line on standard error.
  void diagnostic(std::string_view text);

  // Records an outcome that does not end the run at once but decides the exit
  // status (an abandoned relationship pass: 1; a failed file of that pass: 12).
  void note_outcome(int status);
  // The exit status of a run that ended normally, or that ended with stop_status.
  int exit_status(std::optional<int> stop_status = std::nullopt) const;

  // After the run: write out the console, close every channel (files kept),
  // and remove the scratch file registered below if it is still there.
  void finish();

  // The file of positions that the relationship pass writes under the
  // inbreeding result file's name: removed if the run ends before the output
  // phase removes it.
  void register_scratch(const TextField& name);
  void unregister_scratch();

  // Flushes the console output (done before every console read and after
  // every console line).
  void flush_console();

  // Writes the console lines in UTF-8 instead of Shift-JIS (console_encoding.hpp).
  void use_utf8_console(bool on) { utf8_console_ = on; }

 private:
  struct Channel;
  struct Stamp {
    long long size = 0;
    long long mtime_ns = 0;
    bool operator==(const Stamp&) const = default;
  };

  Io();
  Channel& channel(int number);
  Channel& reading(int number);
  Channel& writing(int number);
  // A line is formatted straight into the channel's buffer.
  std::string& begin_line(int channel);
  void end_line(int channel);
  void flush_channel(Channel& ch);
  [[noreturn]] void fail_file(Channel* ch, std::string_view what, int error_number);
  [[noreturn]] void end_of_data(int channel);
  // The free-form reader (free_form.cpp).
  bool read_items(int channel, Channel& ch, std::span<const ReadItem> items, AtEnd at_end);
  // Counts the stray characters of a value (warning) or an out-of-range
  // value (error); the diagnostics name the file, the line and the value.
  void warn_strays(int channel, long long offset, std::string_view value, char first_stray,
                   std::uint64_t strays, std::optional<std::int64_t> read_as);
  void warn_quoted_number(int channel, long long offset, std::string_view value);
  void range_error(int channel, long long offset, int bits, std::string_view value, bool negative);
  // The end of the data in a free-form read that began at start_offset (with
  // nothing_left, at the end of the data) and had filled `filled` of its
  // `wanted` items.
  [[noreturn]] void end_of_read(int channel, long long start_offset, std::size_t filled, std::size_t wanted,
                                bool nothing_left);
  void note_short_record(int channel, long long offset, std::size_t filled, std::size_t wanted);
  // A file that looks like UTF-16 text ends the run (status 16) at its first read.
  void check_text_start(int channel);
  // For the byte at offset of the channel's data: "ped.txt, line 12", and
  // ` (the line reads "...")` (diagnostic_text.hpp).
  struct Where {
    std::string at, reads, line_text;
  };
  Where where_of(int channel, long long offset);

  std::array<std::unique_ptr<Channel>, 24> channels_;
  // The stretches of whole lines of the file counted last (the boundaries
  // and the lines before each), for its loading pass: the same file, not
  // changed since, need not be counted again.
  struct LineMap {
    std::uint64_t device = 0, inode = 0;
    long long size = 0, mtime_ns = 0;
    int threads = 0;
    std::vector<long long> bound, first_line;
  };
  std::optional<LineMap> counted_;
  int console_in_fd_ = -1, console_out_fd_ = -1, diagnostics_fd_ = -1;
  bool memory_console_ = false;
  bool utf8_console_ = false;
  std::string console_capture_, diagnostics_capture_;
  std::string console_pending_;

  int warnings_ = 0;             // malformed characters, over the whole run
  int range_errors_32_ = 0;      // out-of-range values of 32-bit items
  int range_errors_64_ = 0;      // out-of-range values of 64-bit items
  int range_errors_shown_ = 0;
  int warnings_shown_ = 0;       // stray characters: one diagnostic for each value
  bool short_record_noted_ = false;
  std::string header_noted_;     // the file and line of a header line already shown
  int noted_ = exit_ok;
  std::map<std::string, Stamp> input_stamps_;
  std::optional<std::string> scratch_name_;
};

// A name that fileexists and openfile refuse: a slash or backslash right
// after a blank, or followed by a slash.
bool name_refused(std::string_view name);

// The severity order of exit statuses: 0 < 4 < 8 < 1 < 12 < 16.
int more_severe(int a, int b);

}  // namespace inb
