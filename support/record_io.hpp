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
//
// Io is the record layer's channels; it uses a Console (the console's output
// and diagnostics), an Outcome (what was reported, hence the exit status),
// InputFiles (the stamps of the inputs) and, for each result or scratch file
// open on a channel, a ResultFile (written under a temporary name, committed
// or removed).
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
#include "support/console.hpp"
#include "support/input_files.hpp"
#include "support/layout.hpp"
#include "support/outcome.hpp"
#include "support/result_file.hpp"
#include "support/run_stop.hpp"
#include "support/text_field.hpp"

namespace inb {

inline constexpr int console_in = 5;
inline constexpr int console_out = 6;
// The files' channels.
inline constexpr int pedigree_channel = 11;
inline constexpr int pair_channel = 12;
inline constexpr int result_channel = 21;        // the inbreeding result file; the position scratch file before it
inline constexpr int sorted_channel = 22;        // the sorted result file
inline constexpr int relationship_channel = 23;  // the relationship result file

// An item of a free-form read.
using ReadItem = std::variant<std::int32_t*, std::int64_t*, TextField*>;

// What a read does at the end of the data: end the run (status 16, with a
// diagnostic naming the channel), or return false to the caller.
enum class AtEnd { stop, branch };

enum class OpenMode {
  open_or_create,  // an existing file, or a new empty one; read-only when the file is marked so
  // A result file: written under a temporary name in the directory of the
  // file the name stands for; closefile with keep gives it the name (a file
  // there is replaced only when agree_to_replace was told of it); a failed
  // write, closefile with remove and every other end remove it.
  result,
  scratch,  // like a result file, but removed when it is closed
  input,    // an existing file, read only, never created; must not change during the run
};

enum class Disposition { keep, remove };

// Outcome is a private base: the free-form reader counts its warnings and
// errors into it; users see only exit_status and note_outcome.
class Io : private Outcome {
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
  const std::string& console_text() const { return console_.text(); }
  const std::string& diagnostics_text() const { return console_.diagnostics_text(); }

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
  // Writes lines formatted elsewhere, each with its line end (CR LF): the
  // bytes that writing them one by one would give, large texts in one piece.
  void write_lines(int channel, std::string_view lines);
  // Writes one free-form line; with no values a single blank (a separating line).
  void writefree(int channel, std::initializer_list<std::int64_t> values = {});
  void writefree(int channel, std::span<const std::int64_t> values);

  // True when a file or directory of that name exists (trailing blanks are
  // not part of the name, leading blanks are).  A refused name (see
  // name_refused) gets a diagnostic and does not exist.
  bool fileexists(const TextField& name);

  void openfile(int channel, const TextField& name, OpenMode mode = OpenMode::open_or_create);
  // Disconnects the channel.  A result file kept takes its name; when a file
  // that the user did not agree to lose holds the name, or the name cannot be
  // given, a diagnostic names both, the complete results stay under the
  // temporary name and the exit status will be 12.
  void closefile(int channel, Disposition disposition = Disposition::keep);

  // The local time of day as hhmmss.sss.
  std::string clocktime() const;

  // Ends the run at once; prints nothing.
  [[noreturn]] void stoprun(int status = exit_reported);

  // A diagnostic line on standard error.
  void diagnostic(std::string_view text);

  using Outcome::exit_status;
  using Outcome::note_outcome;

  // The existing file that name stands for may be replaced by a result file
  // (the user agreed to lose it).  forget_agreements takes every such
  // consent back.
  void agree_to_replace(const TextField& name);
  void forget_agreements() { agreements_.clear(); }

  // After the run: write out the console and close every channel; a result
  // or scratch file still open is removed (its temporary name), other files
  // are kept.
  void finish();

  // Flushes the console output (done before every console read and after
  // every console line).
  void flush_console();

  // Writes the console lines in UTF-8 instead of Shift-JIS (console_encoding.hpp).
  void use_utf8_console(bool on) { console_.use_utf8(on); }

 private:
  struct Channel;

  explicit Io(bool memory_console);
  Channel& channel(int number);
  Channel& reading(int number);
  Channel& writing(int number);
  // A line is formatted straight into the channel's buffer.
  std::string& begin_line(int channel);
  void end_line(int channel);
  void flush_channel(Channel& ch);
  // Removes the temporary file of a result or scratch file (closed), with a
  // diagnostic for a result whose writing failed.
  void drop_result(Channel& ch, bool failed);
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
  Console console_;
  InputFiles inputs_;
  Replacements agreements_;
  // What the free-form reader has said already (diagnostic_text.hpp).
  int warnings_shown_ = 0;       // stray characters: one diagnostic for each value
  bool short_record_noted_ = false;
  std::string header_noted_;     // the file and line of a header line already shown
};

// A name that fileexists and openfile refuse: a slash or backslash right
// after a blank, or followed by a slash.
bool name_refused(std::string_view name);

}  // namespace inb
