/*
 * Carries the program's lines between numbered channels and the console or files, and turns
 * failures into a diagnostic plus an exception that carries an exit status. Reads pass through
 * reading() and writes through begin_line() and end_line(), which share one text buffer per
 * channel; console lines leave that buffer at once, file lines in large blocks. A file channel
 * goes through openfile, reads or writes, then closefile, and the same channel object is reused
 * for the next file. Warnings, range errors and noted statuses gather in the object until
 * exit_status picks the gravest. finish() must run at the end, because the destructor closes files
 * without writing buffered text.
 */
#include "support/record_io.hpp"

#include <cerrno>
#include <cstring>
#include <system_error>

#include "support/channel.hpp"
#include "support/console_encoding.hpp"
#include "support/platform.hpp"

namespace inb {
namespace {

// Also the amount of pending output at which end_line empties a file's buffer.
constexpr std::size_t file_block = std::size_t{1} << 20;     // reading and writing files
constexpr std::size_t console_block = std::size_t{1} << 16;

bool is_file_channel(int number) {
  return number == 11 || number == 12 || number == 21 || number == 22 || number == 23;
}

std::string describe_errno(int error_number) { return std::strerror(error_number); }

}  // namespace

Io::Io() = default;

// The console channels keep fd at -1, since the output descriptor lives in console_out_fd_ and
// input is read through the attached source. The console flag keeps closefile, finish and the
// destructor from closing them.
Io::Io(int console_in_fd, int console_out_fd, int diagnostics_fd)
    : console_in_fd_(console_in_fd), console_out_fd_(console_out_fd), diagnostics_fd_(diagnostics_fd) {
  for (int number : {console_in, console_out}) {
    channels_[number] = std::make_unique<Channel>();
    channels_[number]->number = number;
    channels_[number]->connected = true;
    channels_[number]->console = true;
    channels_[number]->name = number == console_in ? "standard input" : "standard output";
  }
  channels_[console_in]->in.attach(console_in_fd, console_block);
  channels_[console_in]->in.count_line_ends();  // diagnostics name the line of an answer
  channels_[console_out]->can_write = true;
}

Io::~Io() {
  // A null entry is a channel number not used so far, or one whose channel was moved to another
  // Io.
  for (auto& ch : channels_)
    if (ch && ch->connected && !ch->console && ch->fd >= 0) platform::close_fd(ch->fd);
}

Io Io::in_memory(std::string console_input) {
  // The -1 descriptors are not written to: memory_console_ makes flush_console and diagnostic
  // append to strings before they reach a descriptor.
  Io io(-1, -1, -1);
  io.memory_console_ = true;
  io.channels_[console_in]->in.attach_memory(std::move(console_input));
  return io;
}

// Creates the channel on first use and returns it even when unconnected, so callers check
// connected themselves. The range test comes first because number indexes the array afterwards.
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

Io::Channel& Io::reading(int number) {
  Channel& ch = channel(number);
  if (!ch.connected) throw std::logic_error("read on unconnected channel " + std::to_string(number));
  if (number == console_out) throw std::logic_error("read on the console output");
  // Text still buffered for the console must be visible before the program waits for an answer.
  if (number == console_in) flush_console();
  return ch;
}

Io::Channel& Io::writing(int number) {
  Channel& ch = channel(number);
  if (!ch.connected) throw std::logic_error("write on unconnected channel " + std::to_string(number));
  if (number == console_in) throw std::logic_error("write on the console input");
  if (!ch.can_write) {
    diagnostic("cannot write to " + ch.name + " on channel " + std::to_string(number) +
               ": the file is open for reading only");
    // Error number 0 tells fail_file that the diagnostic has already been given. As can_write is
    // false here, the file itself is closed but not removed.
    fail_file(&ch, "write", 0);
  }
  return ch;
}

// ---------------------------------------------------------------------------
// Reading

bool Io::readfree(int number, std::initializer_list<ReadItem> items, AtEnd at_end) {
  return readfree(number, std::span<const ReadItem>(items.begin(), items.size()), at_end);
}

bool Io::readfree(int number, std::span<const ReadItem> items, AtEnd at_end) {
  Channel& ch = reading(number);
  // Read errors of the byte source arrive as std::system_error; they are turned here into the same
  // FileFailure that other file errors give.
  try {
    return read_items(number, ch, items, at_end);
  } catch (const std::system_error& e) {
    diagnostic("cannot read " + ch.name + " on channel " + std::to_string(number) + ": " +
               describe_errno(e.code().value()));
    fail_file(&ch, "read", 0);
  }
}

// Unlike fail_file, this leaves the channel connected; finish or the destructor closes it.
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
  if (!ch.console && !ch.written) {
    // A file is written from its beginning: what stood there before goes.
    ch.written = true;
    // Truncation waits for the first line, so a file opened with open_or_create and then only read
    // keeps its contents. After a rewind written is still true, and nothing is cut a second time.
    if (!platform::truncate_fd(ch.fd)) fail_file(&ch, "write", errno);
  }
  return ch.out;
}

// Relies on begin_line having checked the channel, hence the direct array access. Flushing happens
// only after the CR LF, so each block handed to the file ends with a whole line.
void Io::end_line(int number) {
  Channel& ch = *channels_[number];
  ch.out.append("\r\n");
  if (ch.console) {
    flush_console();
  } else if (ch.out.size() >= file_block) {
    flush_channel(ch);
  }
}

void Io::writefixed(int number, const Layout& layout, std::initializer_list<WriteItem> values) {
  writefixed(number, layout, std::span<const WriteItem>(values.begin(), values.size()));
}

void Io::writefixed(int number, const Layout& layout, std::span<const WriteItem> values) {
  // begin_line has to come first: it refuses unwritable channels and empties an old file before
  // any text enters the buffer.
  format_fixed(begin_line(number), layout, values);
  end_line(number);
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
  if (!platform::write_all(ch.fd, ch.out.data(), ch.out.size())) fail_file(&ch, "write", errno);
  ch.out.clear();
}

void Io::flush_console() {
  Channel& ch = *channels_[console_out];
  if (ch.out.empty()) return;
  // Conversion replaces the whole buffer, and every path below empties it, so no text is converted
  // twice.
  if (utf8_console_) {
    std::string converted;
    append_utf8(converted, ch.out);
    ch.out.swap(converted);
  }
  if (memory_console_) {
    console_capture_ += ch.out;
    ch.out.clear();
    return;
  }
  if (!platform::write_all(console_out_fd_, ch.out.data(), ch.out.size())) {
    // Saved first, because the calls that follow may change errno.
    const int error_number = errno;
    ch.out.clear();
    diagnostic("cannot write to standard output: " + describe_errno(error_number));
    throw FileFailure{{exit_file}};
  }
  ch.out.clear();
}

// ---------------------------------------------------------------------------
// Files

bool name_refused(std::string_view name) {
  for (std::size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    if (c != '/' && c != '\\') continue;
    if (i > 0 && name[i - 1] == ' ') return true;
    if (i + 1 < name.size() && name[i + 1] == '/') return true;
  }
  return false;
}

bool Io::fileexists(const TextField& name) {
  const std::string_view n = name.trimmed();
  if (n.empty()) return false;
  if (name_refused(n)) {
    diagnostic("the file name '" + std::string(n) + "' is refused: a slash or backslash follows a blank or is followed by a slash");
    return false;
  }
  return platform::file_info(std::string(n)).has_value();
}

void Io::openfile(int number, const TextField& name, OpenMode mode) {
  if (!is_file_channel(number)) throw std::logic_error("openfile on channel " + std::to_string(number));
  Channel& ch = channel(number);
  if (ch.connected) throw std::logic_error("channel " + std::to_string(number) + " is already connected");
  const std::string file(name.trimmed());
  ch.name = file;
  // Marks files that fail_file removes when writing them fails; an open_or_create file is left in
  // place.
  ch.result = mode == OpenMode::create_new || mode == OpenMode::result;
  ch.written = false;
  ch.out.clear();
  if (file.empty()) {
    diagnostic("no file name given for channel " + std::to_string(number));
    // Failures before the channel is connected pass nullptr. With the channel, fail_file could act
    // on a can_write left from an earlier file and remove an existing file of this name, for
    // instance one that create_new has just declined to overwrite.
    fail_file(nullptr, "open", 0);
  }
  if (name_refused(file)) {
    diagnostic("the file name '" + file + "' is refused: a slash or backslash follows a blank or is followed by a slash");
    fail_file(nullptr, "open", 0);
  }
  const auto before = platform::file_info(file);
  if (before && before->directory) {
    diagnostic("cannot open " + file + " on channel " + std::to_string(number) + ": it is a directory");
    fail_file(nullptr, "open", 0);
  }
  int fd = -1;
  bool can_write = false;
  switch (mode) {
    case OpenMode::input:
      fd = platform::open_read(file);
      break;
    case OpenMode::create_new:
      fd = platform::open_read_write(file, true, true);
      can_write = true;
      break;
    case OpenMode::open_or_create:
    case OpenMode::result:
      // A file marked read-only is opened for reading only.
      if (mode == OpenMode::open_or_create && before && (before->mode & 0222) == 0) {
        fd = platform::open_read(file);
      } else {
        fd = platform::open_read_write(file, true, false);
        can_write = true;
      }
      break;
  }
  if (fd < 0) {
    const int error_number = errno;
    std::string why = describe_errno(error_number);
    if (mode == OpenMode::create_new && error_number == EEXIST) why = "a file of that name exists";
    diagnostic("cannot " + std::string(mode == OpenMode::input ? "open " : "create or open ") + file +
               " on channel " + std::to_string(number) + ": " + why);
    fail_file(nullptr, "open", 0);
  }
  ch.fd = fd;
  ch.connected = true;
  ch.can_write = can_write;
  ch.in.attach(fd, file_block);
  if (mode == OpenMode::result) {
    // Written from its beginning: an older file of that name is emptied now,
    // also when no line follows.
    ch.written = true;
    if (!platform::truncate_fd(fd)) fail_file(&ch, "create", errno);
  }

  if (mode == OpenMode::input) {
    // An input file must stay as it was when the run first opened it.
    const auto info = platform::file_info(fd);
    const Stamp now{info ? info->size : -1, info ? info->mtime_ns : -1};
    // try_emplace stores the stamp at the first opening and leaves it alone later, so each
    // reopening is compared with the first. The key is the name as given, so two spellings of one
    // file have separate stamps.
    auto [it, first] = input_stamps_.try_emplace(file, now);
    if (!first && !(it->second == now)) {
      diagnostic("the input file " + file + " has changed since the run first read it");
      platform::close_fd(fd);
      ch.connected = false;
      ch.fd = -1;
      throw FileFailure{{exit_file}};
    }
  }
}

void Io::closefile(int number, Disposition disposition) {
  Channel& ch = channel(number);
  if (!ch.connected || ch.console) return;
  // Pending lines must go out while the descriptor is still open.
  if (ch.can_write) flush_channel(ch);
  const int fd = ch.fd;
  // Cleared before closing, so that neither fail_file nor finish closes the same descriptor again.
  ch.fd = -1;
  ch.connected = false;
  ch.in.detach();
  // The close is evaluated first and so happens for every file, but its failure counts only for a
  // file open for writing, where it can mean lost data.
  if (!platform::close_fd(fd) && ch.can_write) {
    const int error_number = errno;
    ch.connected = false;
    fail_file(&ch, "close", error_number);
  }
  if (disposition == Disposition::remove && !platform::remove_file(ch.name)) {
    const int error_number = errno;
    diagnostic("cannot remove " + ch.name + ": " + describe_errno(error_number));
    throw FileFailure{{exit_file}};
  }
}

void Io::rewindfile(int number) {
  Channel& ch = channel(number);
  if (!ch.connected || ch.console) throw std::logic_error("rewind of channel " + std::to_string(number));
  // Buffered lines belong at the old position, so they are written before the seek.
  if (ch.can_write) flush_channel(ch);
  if (!platform::seek_start(ch.fd)) fail_file(&ch, "rewind", errno);
  ch.in.restart();
}

// A file operation failed: name the file, remove it when it is a result file
// whose writing failed, and end the run with status 12 (FileFailure, which the
// relationship pass may catch for its own files).
[[noreturn]] void Io::fail_file(Channel* ch, std::string_view what, int error_number) {
  // A null channel means only the exception is wanted. Steps run in order: report, close, drop the
  // buffer so that finish does not write it, then remove the file.
  if (ch) {
    if (error_number != 0)
      diagnostic("cannot " + std::string(what) + " " + ch->name + " on channel " + std::to_string(ch->number) +
                 ": " + describe_errno(error_number));
    if (ch->connected && !ch->console) {
      platform::close_fd(ch->fd);
      ch->fd = -1;
      ch->connected = false;
      ch->in.detach();
    }
    ch->out.clear();
    // A failed read says nothing against what was written, so the file stays in that case.
    if (ch->result && ch->can_write && what != "read") {
      if (platform::remove_file(ch->name))
        diagnostic("the incomplete file " + ch->name + " has been removed");
      else
        diagnostic("the incomplete file " + ch->name + " could not be removed: " + describe_errno(errno));
    }
  }
  throw FileFailure{{exit_file}};
}

// ---------------------------------------------------------------------------
// Clock, diagnostics, end of run

std::string Io::clocktime() const {
  const platform::TimeOfDay t = platform::local_time_of_day();
  char text[16];
  std::snprintf(text, sizeof text, "%02d%02d%02d.%03d", t.hours, t.minutes, t.seconds, t.milliseconds);
  // Ten characters are hhmmss.sss: 9:05:07 and 45 ms gives "090507.045".
  return std::string(text, 10);
}

[[noreturn]] void Io::stoprun(int status) { throw RunStop{status}; }

void Io::diagnostic(std::string_view text) {
  std::string line = "inbreed: ";
  line.append(text);
  line.push_back('\n');
  if (memory_console_) {
    diagnostics_capture_ += line;
    return;
  }
  platform::write_all(diagnostics_fd_, line.data(), line.size());
}

// Compares by the table's rank, not by the number itself. A status the table lacks, such as
// exit_fatal_read, ranks above all listed ones; equal ranks return a.
int more_severe(int a, int b) {
  auto rank = [](int s) {
    switch (s) {
      case exit_ok: return 0;
      case exit_warning: return 1;
      case exit_range_error: return 2;
      case exit_reported: return 3;
      case exit_file: return 4;
      default: return 5;
    }
  };
  return rank(a) >= rank(b) ? a : b;
}

void Io::note_outcome(int status) { noted_ = more_severe(noted_, status); }

// Range errors override warnings, then the noted and the stop status can only raise the result.
// One warning with exit_file noted gives exit_file.
int Io::exit_status(std::optional<int> stop_status) const {
  int status = exit_ok;
  if (warnings_ > 0) status = exit_warning;
  if (range_errors_32_ + range_errors_64_ > 0) status = exit_range_error;
  status = more_severe(status, noted_);
  if (stop_status) status = more_severe(status, *stop_status);
  return status;
}

// Holds one name at a time: a second registration replaces the first, and finish removes the file
// unless it was unregistered.
void Io::register_scratch(const TextField& name) { scratch_name_ = std::string(name.trimmed()); }
void Io::unregister_scratch() { scratch_name_.reset(); }

void Io::finish() {
  try {
    // A console that cannot be written must not keep the files below from being written out and
    // closed.
    flush_console();
  } catch (const RunStop&) {
  }
  for (auto& ch : channels_) {
    if (!ch || !ch->connected || ch->console) continue;
    if (ch->can_write && !ch->out.empty()) platform::write_all(ch->fd, ch->out.data(), ch->out.size());
    ch->out.clear();
    platform::close_fd(ch->fd);
    ch->fd = -1;
    ch->connected = false;
  }
  // Removed only after the channels are closed, as one of them may still have had this file open.
  if (scratch_name_) {
    platform::remove_file(*scratch_name_);
    scratch_name_.reset();
  }
}

}  // namespace inb
