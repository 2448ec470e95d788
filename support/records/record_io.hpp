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
// Io connects the channels to files and to the console and routes each call
// to the part whose job it is: the FreeFormReader reads values (with its
// diagnostics, what it has said and the warnings it counted), the Console
// writes the console and standard error, RunResults keeps the run's result
// files until they take their names, InputFiles the stamps of the inputs,
// CountedLines the stretches of the file counted last, and the Outcome what
// the run reported besides.  Io itself keeps only the channels: their files,
// buffers and what the reader noted of each.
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
#include <utility>
#include <variant>

#include "support/console/console.hpp"
#include "support/records/counted_lines.hpp"
#include "support/records/free_form.hpp"
#include "support/records/layout.hpp"
#include "support/records/outcome.hpp"
#include "support/records/text_field.hpp"
#include "support/system/byte_source.hpp"
#include "support/system/input_files.hpp"
#include "support/system/run_results.hpp"
#include "support/system/run_stop.hpp"

namespace inb {

inline constexpr int console_in = 5;
inline constexpr int console_out = 6;
// The files' channels.
inline constexpr int pedigree_channel = 11;
inline constexpr int pair_channel = 12;
inline constexpr int result_channel = 21;        // the inbreeding result file; the position scratch file before it
inline constexpr int sorted_channel = 22;        // the sorted result file
inline constexpr int relationship_channel = 23;  // the relationship result file
inline constexpr int mating_channel = 13;         // the mating list
inline constexpr int mating_result_channel = 24;  // the matings' results
inline constexpr int summary_channel = 25;        // the summary of the run

enum class OpenMode {
  open_or_create,  // an existing file, or a new empty one; read-only when the file is marked so
  // A result file: written under a temporary name in the directory of the
  // file the name stands for; closefile with keep flushes it to storage, and
  // place_results, at the end of the run, gives it the name together with
  // every other result file (a file there is replaced only when
  // agree_to_replace was told of it); a failed write, closefile with remove
  // and every other end remove it.
  result,
  scratch,  // like a result file, but removed when it is closed
  input,    // an existing file, read only, never created; must not change during the run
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
  // data ends the run (status 16), or with AtEnd::branch returns false.
  bool readline(int channel, TextField& text, AtEnd at_end = AtEnd::stop);

  // Consumes one line, an empty one included.  Returns false when the branch
  // was taken because no line was left.
  bool skipline(int channel, AtEnd at_end = AtEnd::stop);

  // The file open on the channel holds one record per line: a read that
  // runs past the end of a line before its items are filled gets a note
  // naming that line (once in the run).
  void expect_one_record_per_line(int channel);
  // Whether, since the file was opened, such a read ran over a line end.
  bool records_ran_over_lines(int channel);

  // Text that the reads leave on their lines (the rest of a line after the
  // values a read took, up to a slash) is noted from now on until the file
  // is closed: the first such line and how many.  With to_the_end, the lines
  // after the last read are taken too (each holding more than blanks, tabs
  // and commas counts).
  using RestOfLines = inb::RestOfLines;
  void watch_rest_of_lines(int channel);
  RestOfLines rest_of_lines(int channel, bool to_the_end);
  // Where the first value of the last free-form read on the channel began.
  long long last_read_offset(int channel);
  // "pairs.txt, line 3 (the line reads "...")" for a byte of the file open on the channel.
  std::string line_of_offset(int channel, long long offset);

  // The console line (as typed, its first bytes) on which the last
  // free-form read of the console found its first value; "" when unknown.
  std::string answer_typed();

  // The number of lines of the file open on the channel, from its start (a
  // last line without LF counts), counted by several threads; the same count
  // as skipline until its end-of-file branch.
  std::int64_t count_lines(int channel);
  // The number of its records: its lines that hold more than blanks and tabs
  // (a line of blanks alone holds no record, and every read passes over it).
  std::int64_t count_records(int channel);

  // Reads records 1 .. count of the file open on the channel into rows
  // first_row .. first_row + count - 1 of a, b, c, with several threads, when
  // every line up to the last of them is a plain record or blank (blanks and
  // tabs alone): a plain record is three integers of at most 19 digits with
  // an optional sign, separated by blanks, tabs or single commas, anything
  // after the third discarded.  Then the result is exactly that of count
  // free-form reads.  Returns false when some line is neither (or the file
  // has fewer records): the rows hold nothing of value then, the channel is
  // as it was, and the caller reads the file with readfree.
  bool read_plain_records(int channel, std::int64_t count, std::int64_t first_row, std::span<std::int64_t> a,
                          std::span<std::int64_t> b, std::span<std::int64_t> c);

  // Writes one line in a fixed layout.
  void writefixed(int channel, const Layout& layout, std::initializer_list<WriteItem> values);
  void writefixed(int channel, const Layout& layout, std::span<const WriteItem> values);
  // Writes lines formatted elsewhere, each with its line end (CR LF): the
  // bytes that writing them one by one would give, large texts in one piece.
  void write_lines(int channel, std::string_view lines);
  // A result file written by another thread, beside the run's own writing:
  // from begin_aside on, that thread alone writes the channel, with
  // write_lines.  A write that fails meanwhile is kept instead of ending the
  // run (aside_failed tells that thread), and the channel's later lines are
  // dropped.  end_aside, back on the run's thread once the other has ended,
  // reports a failure kept as write_lines would have: its diagnostic, and
  // the run ends with status 12.  With report false it says nothing (the run
  // is ending for another failure) and leaves the file to finish().
  void begin_aside(int channel);
  bool aside_failed(int channel);
  void end_aside(int channel, bool report = true);
  // Writes one free-form line; with no values a single blank (a separating line).
  void writefree(int channel, std::initializer_list<std::int64_t> values = {});
  void writefree(int channel, std::span<const std::int64_t> values);

  // True when a file or directory of that name exists (trailing blanks are
  // not part of the name, leading blanks are).  A refused name (see
  // name_refused) gets a diagnostic and does not exist.
  bool fileexists(const TextField& name);

  void openfile(int channel, const TextField& name, OpenMode mode = OpenMode::open_or_create);
  // Disconnects the channel.  A result file kept is flushed to storage and
  // waits, complete, under its temporary name for place_results.
  void closefile(int channel, Disposition disposition = Disposition::keep);

  // The end of a run that did all it could: every result file kept since
  // the start takes its name, one after another, interrupts held back
  // meanwhile.  When a file that the user did not agree to lose holds a
  // name, or a name cannot be given, a diagnostic names both, those complete
  // results stay under their temporary name and the exit status will be 12.
  // A result file closed after this takes its name when it is closed.
  void place_results();

  // The local time of day as hhmmss.sss.
  std::string clocktime() const;

  // Ends the run at once; prints nothing.
  [[noreturn]] void stoprun(int status = exit_reported);

  // A diagnostic line on standard error.
  void diagnostic(std::string_view text);

  // The exit status of a run that ended normally, or that ended with
  // stop_status (Outcome).
  int exit_status(std::optional<int> stop_status = std::nullopt) const {
    return outcome_.exit_status(reader_.status(), stop_status);
  }
  void note_outcome(int status) { outcome_.note_outcome(status); }

  // The existing file that name stands for may be replaced by a result file
  // (the user agreed to lose it).  forget_agreements takes every such
  // consent back.
  void agree_to_replace(const TextField& name) { results_.agree_to_replace(std::string(name.trimmed())); }
  void forget_agreements() { results_.forget_agreements(); }

  // After the run: write out the console and close every channel; a result
  // or scratch file still open, or waiting for place_results, is removed (its
  // temporary name), other files are kept.
  void finish();

  // Flushes the console output (done before every console read and after
  // every console line).
  void flush_console();

  // Result files opened on the channel from then on are comma-separated
  // text: the header line first, then each fixed-layout line as its data
  // items without their padding, separated by commas (blank items left out);
  // lines end with LF.  The scratch file of the channel is not affected.
  void write_as_csv(int channel, std::string header);
  // Result files opened on the channel from then on end their lines with LF.
  void end_lines_with_lf(int channel);
  // Text written to standard error as it is (a report asked for there).
  void write_standard_error(std::string_view text);

  // The forms in which console lines and the Japanese text of diagnostics
  // are written (console_encoding.hpp).
  void use_console_form(ConsoleForm console, ConsoleForm diagnostics) { console_.use_form(console, diagnostics); }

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
  // Writes bytes to the channel's file; a failed write ends the run (or is
  // kept, on a channel written aside).
  void write_out(Channel& ch, std::string_view bytes);
  void keep_or_fail(Channel& ch, int error_number);
  // Removes the temporary file of a result or scratch file (closed), with a
  // diagnostic for a result whose writing failed.
  void drop_result(Channel& ch, bool failed);
  // Shows what RunResults said went wrong: each line makes the status 12.
  void report_results(const std::vector<std::string>& problems);
  [[noreturn]] void fail_file(Channel* ch, std::string_view what, int error_number);
  [[noreturn]] void end_of_data(int channel);
  // A failed read of a channel's data: named, and the run ends (status 12).
  [[noreturn]] void fail_read(Channel& ch, int error_number);
  // The channel's data as the free-form reader is handed it.
  ReadSource source(Channel& ch);
  std::pair<std::int64_t, std::int64_t> count_lines_and_records(int channel);

  std::array<std::unique_ptr<Channel>, 26> channels_;
  CountedLines counted_;  // the file counted last
  Console console_;
  FreeFormReader reader_;
  InputFiles inputs_;
  RunResults results_;
  Outcome outcome_;
};

// A name that fileexists and openfile refuse: a slash or backslash right
// after a blank, or followed by a slash.
bool name_refused(std::string_view name);

}  // namespace inb
