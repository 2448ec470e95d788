/*
 * Carries the input and output of a run over numbered channels, two for the console and the rest
 * for files. A file channel is connected by openfile, passes the checks of reading or writing on
 * its way to the data, and is released by closefile, by a failure or by finish. Output gathers in
 * the channel's buffer and reaches the descriptor through write_out, while console output gathers
 * in console_. Failures end in a diagnostic and a thrown FileFailure or RunStop, except for writes
 * between begin_aside and end_aside, whose failure is kept until the end.
 */
#include "support/records/record_io.hpp"

#include <cerrno>
#include <algorithm>
#include <cstring>
#include <system_error>

#include "support/console/console_encoding.hpp"
#include "support/records/channel.hpp"
#include "support/records/line_reading.hpp"
#include "support/records/plain_records.hpp"
#include "support/system/platform.hpp"

namespace inb {
namespace {

// Besides sizing the read window of a file, this is the amount of buffered output at which
// end_line and write_lines flush.
constexpr std::size_t file_block = std::size_t{1} << 20;     // reading and writing files
constexpr std::size_t console_block = std::size_t{1} << 16;

bool is_file_channel(int number) {
  return number == pedigree_channel || number == pair_channel || number == result_channel ||
         number == sorted_channel || number == relationship_channel || number == mating_channel ||
         number == mating_result_channel || number == summary_channel;
}

std::string describe_errno(int error_number) { return std::strerror(error_number); }

}  // namespace

// The console channels count as connected from the start and are marked as console, which keeps
// closefile, fail_file, finish and the destructor from closing them.
Io::Io(bool memory_console) : console_(-1, -1, memory_console) {
  for (int number : {console_in, console_out}) {
    channels_[number] = std::make_unique<Channel>();
    channels_[number]->number = number;
    channels_[number]->connected = true;
    channels_[number]->console = true;
    channels_[number]->name = number == console_in ? "standard input" : "standard output";
  }
  channels_[console_in]->in.count_line_ends();  // diagnostics name the line of an answer
  channels_[console_out]->can_write = true;
}

// The delegated constructor sets up the channels first; then the console is replaced and the input
// channel gets its descriptor.
Io::Io(int console_in_fd, int console_out_fd, int diagnostics_fd) : Io(false) {
  console_ = Console(console_out_fd, diagnostics_fd, false);
  channels_[console_in]->in.attach(console_in_fd, console_block);
}

// Descriptors still open are closed; the temporary files of result and
// scratch files still open go with their ResultFile.
Io::~Io() {
  for (auto& ch : channels_)
    if (ch && ch->connected && !ch->console && ch->fd >= 0) platform::close_fd(ch->fd);
}

Io Io::in_memory(std::string console_input) {
  Io io(true);
  io.channels_[console_in]->in.attach_memory(std::move(console_input));
  return io;
}

// A channel is made at its first use, connected or not, so settings such as write_as_csv can be
// given before openfile. An empty slot in channels_ is therefore normal, and loops over it test
// for null.
Io::Channel& Io::channel(int number) {
  if (number < 0 || number >= static_cast<int>(channels_.size()) ||
      (!is_file_channel(number) && number != console_in && number != console_out))
    throw std::logic_error("no such channel " + std::to_string(number));
  if (!channels_[number]) {
    channels_[number] = std::make_unique<Channel>();
    channels_[number]->number = number;
  }
  return *channels_[number];
}

// The check that precedes a read. Reading the console first sends out pending console output, so
// that a question is visible before its answer is awaited.
Io::Channel& Io::reading(int number) {
  Channel& ch = channel(number);
  if (!ch.connected) throw std::logic_error("read on unconnected channel " + std::to_string(number));
  if (number == console_out) throw std::logic_error("read on the console output");
  if (number == console_in) flush_console();
  return ch;
}

// The check that precedes a write. On a read-only file the message is given here, so fail_file
// gets error number 0 and adds none; it still closes the channel and throws.
Io::Channel& Io::writing(int number) {
  Channel& ch = channel(number);
  if (!ch.connected) throw std::logic_error("write on unconnected channel " + std::to_string(number));
  if (number == console_in) throw std::logic_error("write on the console input");
  if (!ch.can_write) {
    diagnostic("cannot write to " + ch.name + ": the file is open for reading only");
    fail_file(&ch, "write", 0);
  }
  return ch;
}

// ---------------------------------------------------------------------------
// Reading

bool Io::readfree(int number, std::initializer_list<ReadItem> items, AtEnd at_end) {
  return readfree(number, std::span<const ReadItem>(items.begin(), items.size()), at_end);
}

// Only std::system_error, a failed read of the data, is turned into a file failure here; other
// exceptions pass through to the caller.
bool Io::readfree(int number, std::span<const ReadItem> items, AtEnd at_end) {
  Channel& ch = reading(number);
  try {
    return reader_.read(source(ch), items, at_end);
  } catch (const std::system_error& e) {
    fail_read(ch, e.code().value());
  }
}

bool Io::readline(int number, TextField& text, AtEnd at_end) {
  Channel& ch = reading(number);
  try {
    if (read_line(ch.in, text)) return true;
  } catch (const std::system_error& e) {
    fail_read(ch, e.code().value());
  }
  // Reached only at the end of the data, since fail_read does not return: the caller either gets
  // false or the run stops in end_of_data.
  if (at_end == AtEnd::branch) return false;
  end_of_data(number);
}

bool Io::skipline(int number, AtEnd at_end) {
  // A file channel that is connected is taken as it is; every other case
  // (the console, a channel not in use) goes through the full checks.
  Channel* file = number >= 0 && static_cast<std::size_t>(number) < channels_.size() ? channels_[number].get() : nullptr;
  Channel& ch = file && file->connected && !file->console ? *file : reading(number);
  ByteSource& in = ch.in;
  try {
    // The end of the data has to be detected before finish_line, which returns nothing and so
    // cannot tell a skipped line from no line at all.
    if (in.cur == in.end && !in.fill()) {
      if (at_end == AtEnd::branch) return false;
      end_of_data(number);
    }
    finish_line(in);  // a last line without a line end ends with the data
    return true;
  } catch (const std::system_error& e) {
    fail_read(ch, e.code().value());
  }
}

// The message is written here, so fail_file is given 0 and does not repeat it. The word "read"
// also matters there: it keeps fail_file from dropping a result.
[[noreturn]] void Io::fail_read(Channel& ch, int error_number) {
  diagnostic("cannot read " + ch.name + ": " + describe_errno(error_number));
  fail_file(&ch, "read", 0);
}

// Bundles the channel's window, reading state and name with the shared console_ and counted_ for
// one call of the reader; the pair channel is flagged by its number.
ReadSource Io::source(Channel& ch) {
  return ReadSource{ch.in, ch.read, ch.name, ch.fd, ch.console, ch.number == pair_channel, console_, counted_};
}

// Goes through reading, so the channel must already be connected; openfile also hands the
// channel's reading state to reader_.opened, which is a second reason to call this after it.
void Io::expect_one_record_per_line(int number) { reading(number).read.one_record_per_line = true; }

bool Io::records_ran_over_lines(int number) { return channel(number).read.ran_over_line; }

void Io::watch_rest_of_lines(int number) { FreeFormReader::watch_rest_of_lines(reading(number).read); }

Io::RestOfLines Io::rest_of_lines(int number, bool to_the_end) {
  return FreeFormReader::rest_of_lines(source(reading(number)), to_the_end);
}

// Uses channel rather than reading, so it needs no connected channel and does not flush the
// console.
long long Io::last_read_offset(int number) { return channel(number).read.first_value_offset; }

std::string Io::line_of_offset(int number, long long offset) {
  return reader_.line_of_offset(source(channel(number)), offset);
}

std::string Io::answer_typed() { return reader_.answer_typed(source(channel(console_in))); }

// ---------------------------------------------------------------------------
// Counting and loading (plain_records.hpp)

std::int64_t Io::count_lines(int number) { return count_lines_and_records(number).first; }

std::int64_t Io::count_records(int number) { return count_lines_and_records(number).second; }

std::pair<std::int64_t, std::int64_t> Io::count_lines_and_records(int number) {
  Channel& ch = reading(number);
  Stretches st;
  // What an earlier count left is dropped before anything can fail, so read_plain_records cannot
  // pick up stretches older than this count.
  counted_.forget();
  if (!ch.console && divide_and_count(ch.fd, st)) {
    if (const auto info = platform::file_info(ch.fd)) counted_.remember(*info, st);
    // The arrays hold running totals, so entry n is the sum over the stretches: two stretches of 3
    // and 5 lines give first_line 0, 3, 8, and first_line[2] is 8.
    const auto n = static_cast<std::size_t>(st.threads);
    return {st.first_line[n], st.first_record[n]};
  }
  std::int64_t lines = 0, records = 0;
  bool blank = true;
  try {
    while (skip_line_seen(ch.in, blank)) {
      ++lines;
      if (!blank) ++records;
    }
  } catch (const std::system_error& e) {
    fail_read(ch, e.code().value());
  }
  return {lines, records};
}

bool Io::read_plain_records(int number, std::int64_t count, std::int64_t first_row, std::span<std::int64_t> a,
                            std::span<std::int64_t> b, std::span<std::int64_t> c) {
  Channel& ch = reading(number);
  // With nothing to load, a count of 0 succeeds, on the console too. A negative count, or a
  // console channel asked for records, gives false, which sends the caller to the free-form
  // reader.
  if (ch.console || count <= 0) return count == 0;
  // The stretches of the counting pass, when this is the file it counted.
  const Stretches* st = counted_.of(platform::file_info(ch.fd));
  // Declared outside the branch because st may point to it until the load below is done.
  Stretches fresh;
  if (!st) {
    if (!divide_and_count(ch.fd, fresh)) return false;
    st = &fresh;
  }
  return inb::read_plain_records(ch.fd, *st, count, first_row, a, b, c);
}

[[noreturn]] void Io::end_of_data(int number) {
  const Channel& ch = channel(number);
  diagnostic(ch.console ? "standard input ended where an answer was needed"
                        : ch.name + ": the file ends where more was to be read");
  stoprun(exit_fatal_read);
}

// ---------------------------------------------------------------------------
// Writing

std::string& Io::begin_line(int number) {
  Channel& ch = writing(number);
  if (ch.console) return console_.pending();
  if (!ch.written) {
    // A file is written from its beginning: what stood there before goes.
    ch.written = true;
    if (!platform::truncate_fd(ch.fd)) keep_or_fail(ch, errno);
  }
  return ch.out;
}

// Indexes channels_ directly because begin_line has already checked and created the channel. A
// console line is sent at once, whereas file output waits until a full block has gathered.
void Io::end_line(int number) {
  Channel& ch = *channels_[number];
  if (ch.console) {
    console_.pending().append("\r\n");
    flush_console();
    return;
  }
  ch.out.append(ch.lf ? "\n" : "\r\n");
  if (ch.out.size() >= file_block) flush_channel(ch);
}

void Io::writefixed(int number, const Layout& layout, std::initializer_list<WriteItem> values) {
  writefixed(number, layout, std::span<const WriteItem>(values.begin(), values.size()));
}

void Io::writefixed(int number, const Layout& layout, std::span<const WriteItem> values) {
  std::string& out = begin_line(number);
  if (channels_[number]->csv)
    format_csv(out, layout, values);
  else
    format_fixed(out, layout, values);
  end_line(number);
}

// The text must bring its own line ends, as none are added. After a failure set aside, the text is
// dropped without another attempt to write it.
void Io::write_lines(int number, std::string_view lines) {
  std::string& out = begin_line(number);
  Channel& ch = *channels_[number];
  if (ch.aside_failed) return;
  if (ch.console) {
    out.append(lines);
    flush_console();
  } else if (out.size() + lines.size() < file_block) {
    out.append(lines);
  } else {
    // The buffered bytes must go out first to keep the order; the new text then skips the buffer.
    // For example, 1,000,000 bytes held plus 60,000 new ones exceed the block of 1,048,576, so
    // both are written now.
    flush_channel(ch);
    write_out(ch, lines);
  }
}

void Io::writefree(int number, std::initializer_list<std::int64_t> values) {
  writefree(number, std::span<const std::int64_t>(values.begin(), values.size()));
}

void Io::writefree(int number, std::span<const std::int64_t> values) {
  format_free(begin_line(number), values);
  end_line(number);
}

void Io::flush_channel(Channel& ch) {
  if (ch.out.empty()) return;
  write_out(ch, ch.out);
  ch.out.clear();
}

// Outside an aside this does not return, because fail_file throws. Within one, the first error
// number is kept for end_aside, later ones are ignored, and the buffered output is discarded.
void Io::keep_or_fail(Channel& ch, int error_number) {
  if (!ch.aside) fail_file(&ch, "write", error_number);
  if (!ch.aside_failed) ch.aside_error = error_number;
  ch.aside_failed = true;
  ch.out.clear();
}

// From here until end_aside, a failed write or truncation on this channel sets a flag instead of
// ending the run; callers ask for it with aside_failed.
void Io::begin_aside(int number) {
  Channel& ch = writing(number);
  ch.aside = true;
  ch.aside_failed = false;
}

bool Io::aside_failed(int number) { return channel(number).aside_failed; }

void Io::end_aside(int number, bool report) {
  Channel& ch = channel(number);
  ch.aside = false;
  if (!ch.aside_failed) return;
  // Cleared before fail_file can throw, so the channel does not carry the failure into a later
  // use. Without report, the failure is forgotten and the channel stays open.
  ch.aside_failed = false;
  if (report) fail_file(&ch, "write", ch.aside_error);
}

void Io::write_out(Channel& ch, std::string_view bytes) {
  if (!platform::write_all(ch.fd, bytes.data(), bytes.size())) {
    keep_or_fail(ch, errno);
    return;
  }
  // Only results that will be kept are counted for early write-back; scratch files and files
  // opened in place stop here.
  if (!ch.result || ch.scratch) return;
  // A large result file goes on to the storage device while the rest is
  // written, every few tens of megabytes, instead of all at its close.
  constexpr long long write_back_every = 32LL << 20;
  ch.sent += static_cast<long long>(bytes.size());
  if (ch.sent - ch.sent_back < write_back_every) return;
  // Covers just the bytes added since the last call. With writes of 1 MiB, the 32nd passes offset
  // 0 and length 32 MiB, and the 64th passes offset 32 MiB and the same length.
  platform::start_write_back(ch.fd, ch.sent_back, ch.sent - ch.sent_back);
  ch.sent_back = ch.sent;
}

void Io::flush_console() { console_.flush(); }

// ---------------------------------------------------------------------------
// Files

bool name_refused(std::string_view name) {
  // Both separators are tested for a blank before them, but only a slash counts as the one that
  // follows: "a /b", "a//b" and "a\/b" are refused, while "a/\b" and a leading "/a" pass.
  for (std::size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    if (c != '/' && c != '\\') continue;
    if (i > 0 && name[i - 1] == ' ') return true;
    if (i + 1 < name.size() && name[i + 1] == '/') return true;
  }
  return false;
}

// An empty or refused name counts as a file that does not exist. A directory counts as existing
// here, although openfile refuses it.
bool Io::fileexists(const TextField& name) {
  const std::string_view n = name.trimmed();
  if (n.empty()) return false;
  if (name_refused(n)) {
    diagnostic("the file name '" + std::string(n) + "' is refused: a slash or backslash follows a blank or is followed by a slash");
    return false;
  }
  return platform::file_info(std::string(n)).has_value();
}

// Connects a channel to a file. The failures before the descriptor is obtained pass nullptr to
// fail_file, because the channel has nothing to close or drop yet.
void Io::openfile(int number, const TextField& name, OpenMode mode) {
  if (!is_file_channel(number)) throw std::logic_error("openfile on channel " + std::to_string(number));
  Channel& ch = channel(number);
  if (ch.connected) throw std::logic_error("channel " + std::to_string(number) + " is already connected");
  const std::string file(name.trimmed());
  ch.name = file;
  ch.result.reset();
  ch.scratch = mode == OpenMode::scratch;
  ch.written = false;
  reader_.opened(ch.read, file, mode == OpenMode::input);
  ch.out.clear();
  if (file.empty()) {
    diagnostic("no file name was given for the file to be opened");
    fail_file(nullptr, "open", 0);
  }
  if (name_refused(file)) {
    diagnostic("the file name '" + file + "' is refused: a slash or backslash follows a blank or is followed by a slash");
    fail_file(nullptr, "open", 0);
  }
  const bool creates = mode == OpenMode::result || mode == OpenMode::scratch;
  // For a file to be created, the directory test looks at the final target of the name rather than
  // at the name itself.
  const auto before = platform::file_info(creates ? platform::final_target(file) : file);
  if (before && before->directory) {
    diagnostic("cannot open " + file + ": it is a directory");
    fail_file(nullptr, "open", 0);
  }
  int fd = -1;
  bool can_write = false;
  std::unique_ptr<ResultFile> result;
  switch (mode) {
    case OpenMode::input:
      fd = platform::open_read(file);
      break;
    case OpenMode::result:
    case OpenMode::scratch:
      result = results_.create(file, fd);
      can_write = true;
      break;
    case OpenMode::open_or_create:
      // A file marked read-only is opened for reading only.
      if (before && (before->mode & 0222) == 0) {
        fd = platform::open_read(file);
      } else {
        fd = platform::open_read_write(file, true, false);
        can_write = true;
      }
      break;
  }
  if (fd < 0) {
    // Saved first, since building the message could change errno.
    const int error_number = errno;
    diagnostic("cannot " + std::string(mode == OpenMode::input ? "open " : "create or open ") + file +
               ": " + describe_errno(error_number));
    fail_file(nullptr, "open", 0);
  }
  // The channel becomes connected only once a descriptor is there, so a failed open leaves it free
  // for another openfile.
  ch.fd = fd;
  ch.connected = true;
  ch.can_write = can_write;
  ch.result = std::move(result);
  // A new temporary file is empty: nothing to truncate.  A scratch file is
  // known by the name it has.
  ch.written = ch.result != nullptr;
  ch.sent = ch.sent_back = 0;
  if (ch.scratch) ch.name = ch.result->temporary();
  ch.in.attach(fd, file_block);
  // The wishes for CSV and for LF stay with the channel across openings, but apply only to a
  // result. CSV implies LF line ends.
  ch.csv = mode == OpenMode::result && ch.csv_wanted;
  ch.lf = ch.csv || (mode == OpenMode::result && ch.lf_wanted);
  // The header waits in the buffer like any output, so closefile writes it even when no line
  // follows.
  if (ch.csv) ch.out = ch.csv_header + "\n";

  // The comparison uses the open descriptor, so by now the channel is connected and has to be
  // released by hand before the throw.
  if (mode == OpenMode::input && !inputs_.unchanged(file, fd)) {
    diagnostic("the input file " + file + " has changed since the run first read it");
    platform::close_fd(fd);
    ch.connected = false;
    ch.fd = -1;
    throw FileFailure{{exit_file_or_storage}};
  }
}

// The order matters: the reader ends its pass while the channel is still connected, buffered
// output is written, a kept result is flushed to storage, and only then is the descriptor closed
// and the result completed or dropped.
void Io::closefile(int number, Disposition disposition) {
  Channel& ch = channel(number);
  if (!ch.connected || ch.console) return;
  reader_.end_pass(source(ch), !ch.can_write);
  if (ch.can_write) flush_channel(ch);
  // A result kept is on the storage device before it may take its name, so
  // that a power loss leaves the old file or the whole new one.
  if (ch.result && !ch.scratch && disposition == Disposition::keep && !platform::flush_to_storage(ch.fd)) {
    const int error_number = errno;
    fail_file(&ch, "write to storage", error_number);
  }
  // The channel lets go of the descriptor before closing it, so that fail_file, called when the
  // close fails, does not close it a second time.
  const int fd = ch.fd;
  ch.fd = -1;
  ch.connected = false;
  ch.in.detach();
  // A failed close matters only for a file that could be written, where it may mean lost output.
  if (!platform::close_fd(fd) && ch.can_write) {
    const int error_number = errno;
    fail_file(&ch, "close", error_number);
  }
  if (ch.result) {
    // A scratch file is dropped whatever disposition the caller gives.
    if (disposition == Disposition::remove || ch.scratch) {
      drop_result(ch, false);
      return;
    }
    report_results(results_.complete(std::move(ch.result), ch.name));
    return;
  }
  // Only files without a ResultFile get here, so remove deletes the file by its own name.
  if (disposition == Disposition::remove && !platform::remove_file(ch.name)) {
    const int error_number = errno;
    diagnostic("cannot remove " + ch.name + ": " + describe_errno(error_number));
    throw FileFailure{{exit_file_or_storage}};
  }
}

void Io::place_results() { report_results(results_.place_all()); }

// Problems with results do not stop the run: each is printed and noted, so it still counts in the
// exit status.
void Io::report_results(const std::vector<std::string>& problems) {
  for (const std::string& line : problems) {
    diagnostic(line);
    note_outcome(exit_file_or_storage);
  }
}

// Takes effect at the next openfile in result mode; a file already open keeps its format.
void Io::write_as_csv(int number, std::string header) {
  Channel& ch = channel(number);
  ch.csv_wanted = true;
  ch.csv_header = std::move(header);
}

void Io::end_lines_with_lf(int number) { channel(number).lf_wanted = true; }

void Io::write_standard_error(std::string_view text) { console_.write_diagnostics(text); }

void Io::drop_result(Channel& ch, bool failed) {
  if (!ch.result) return;
  // The messages are collected first and printed after the result is released; failed tells the
  // drop whether an error or a normal removal led to it.
  const std::vector<std::string> said = RunResults::drop(*ch.result, ch.name, ch.scratch, failed);
  ch.result.reset();
  for (const std::string& line : said) diagnostic(line);
}

// A file operation failed: name the file, remove the temporary file of a
// result or scratch file whose writing failed, and end the run with status 12
// (FileFailure, which the relationship pass may catch for its own files).
[[noreturn]] void Io::fail_file(Channel* ch, std::string_view what, int error_number) {
  if (ch) {
    // An error number of 0 means that the caller has already given the message.
    if (error_number != 0)
      diagnostic("cannot " + std::string(what) + " " + ch->name + ": " + describe_errno(error_number));
    // Marking the channel unconnected keeps finish and the destructor from closing the same
    // descriptor again.
    if (ch->connected && !ch->console) {
      platform::close_fd(ch->fd);
      ch->fd = -1;
      ch->connected = false;
      ch->in.detach();
    }
    ch->out.clear();
    if (what != "read") drop_result(*ch, true);
  }
  throw FileFailure{{exit_file_or_storage}};
}

// ---------------------------------------------------------------------------
// Clock, diagnostics, end of run

std::string Io::clocktime() const {
  // The text is hours, minutes and seconds run together, then a point and milliseconds, ten
  // characters in all: 9:05:07 and 42 ms gives "090507.042".
  const platform::TimeOfDay t = platform::local_time_of_day();
  char text[16];
  std::snprintf(text, sizeof text, "%02d%02d%02d.%03d", t.hours, t.minutes, t.seconds, t.milliseconds);
  return std::string(text, 10);
}

[[noreturn]] void Io::stoprun(int status) { throw RunStop{status}; }

void Io::diagnostic(std::string_view text) { console_.diagnostic(text); }

// Releases what is still connected at the end of a run, however it ended. place_results has to
// come before this call, because the last step discards what results_ still holds.
void Io::finish() {
  console_.flush_quietly();
  for (auto& ch : channels_) {
    // Passes are ended for the console channels too, so this stands before the test that skips
    // them, and before the descriptor is closed.
    if (ch && ch->connected) reader_.end_pass(source(*ch));
    if (!ch || !ch->connected || ch->console) continue;
    // What is buffered goes out only to files that are not results: the
    // results of a run that did not reach their end are removed whole.
    if (ch->can_write && !ch->result && !ch->out.empty()) platform::write_all(ch->fd, ch->out.data(), ch->out.size());
    ch->out.clear();
    platform::close_fd(ch->fd);
    ch->fd = -1;
    ch->connected = false;
    if (ch->result) ch->result->discard();
    ch->result.reset();
  }
  results_.discard_all();
}

}  // namespace inb
