#pragma once
// The operating system underneath the record layer: file descriptors, file
// status, the clock.  Everything system-specific of the program is here.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace inb {

// What an output descriptor is connected to (standard output's decides the console's form).
enum class OutputKind {
  file_or_pipe,
  terminal,         // a terminal that takes bytes in its locale's character set
  unicode_console,  // a Windows console
};

// What the program's console is like.
struct ConsoleWindow {
  unsigned processes = 0;       // programs attached to the console (0: none)
  bool input_is_console = false;  // standard input reads from it
  bool error_is_console = false;  // standard error writes to it
};

}  // namespace inb

namespace inb::platform {

// What a name stands for, its links followed.
enum class FileKind { regular, directory, pipe, device, socket, other };

struct FileInfo {
  FileKind kind = FileKind::other;
  bool directory = false;
  long long size = 0;
  long long mtime_ns = 0;
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  unsigned mode = 0;  // permission bits
  // When the file's contents or status last changed (POSIX: the status
  // change time, which every write, rename, link or permission change sets;
  // Windows: the last write time), in nanoseconds.
  long long changed_ns = 0;
};

// Status of the named file or directory, following links; nullopt when
// nothing of that name can be found.
std::optional<FileInfo> file_info(const std::string& name);
std::optional<FileInfo> file_info(int fd);

// "a directory", "a named pipe", "a device", ... for diagnostics.
inline const char* kind_text(FileKind kind) {
  switch (kind) {
    case FileKind::regular: return "a regular file";
    case FileKind::directory: return "a directory";
    case FileKind::pipe: return "a named pipe";
    case FileKind::device: return "a device";
    case FileKind::socket: return "a socket";
    case FileKind::other: break;
  }
  return "not a regular file";
}

// The file that name stands for: when its last component is a symbolic link,
// the link's target, followed until it is no link (also when that target does
// not exist yet); otherwise name itself.  Links in the directory part need no
// following: the system follows them when the name is used.
std::string final_target(const std::string& name);

#ifdef _WIN32
// The system's slim lock and condition variable, each one pointer wide and
// all zero when new.  The thread pool sleeps on them: they wait without a
// kernel object, which the C++ library's mutex and condition variable are
// built on here (a call into the system for every sleep and wake; under
// Wine a round trip to its server).
void slim_lock(void** lock);
void slim_unlock(void** lock);
// With the lock held: until woken, or spuriously.
void slim_sleep(void** condition, void** lock);
void slim_wake_all(void** condition);
#endif

// Bytes read (0 at end of data), or -1 with errno set.
long read_some(int fd, char* buffer, std::size_t capacity);
// Bytes read at the given offset without moving the descriptor's position
// (0 at end of data), or -1 with errno set.
long read_at(int fd, char* buffer, std::size_t capacity, long long offset);
// Writes all bytes; false with errno set on failure.
bool write_all(int fd, const char* data, std::size_t size);

// What the descriptor is connected to: a file or pipe, a terminal (POSIX), or
// a Windows console.
OutputKind output_kind(int fd);
// Writes the characters to the Windows console of the descriptor through its
// Unicode interface; false with errno set on failure (always elsewhere).
bool write_console(int fd, std::u16string_view characters);

// The console that the descriptors of standard input and standard error
// reach (Windows; elsewhere none), and a wait for Enter on its input.
ConsoleWindow console_window(int in_fd, int err_fd);
void wait_for_enter(int in_fd);

// The folder that holds the running program (its links followed), without a
// separator at the end; empty when the system does not tell.
std::string program_folder();

// Descriptors, or -1 with errno set.
int open_read(const std::string& name);
int open_read_write(const std::string& name, bool create, bool exclusive);
bool close_fd(int fd);
bool truncate_fd(int fd);
bool remove_file(const std::string& name);

// A temporary file beside target, in its directory: target's name with
// ".tmp-", this process's number, "-" and serial appended.
std::string temporary_name(const std::string& target, unsigned serial);
// Creates that new file for reading and writing (fails when the name is
// taken); it can be removed while open, also on Windows.
int create_temporary(const std::string& name);

// Why the temporary files beside target could not be created: the folder
// of target cannot be written by the user running the program, or the
// temporary name would be longer than a name may be there.
enum class Beside { allowed, folder_not_writable, name_too_long };
Beside temporary_allowed(const std::string& target);

// Gives a file the permission bits of another (POSIX); nothing to do on
// Windows, where a file that may be replaced has no read-only attribute.
bool copy_permissions(int fd, unsigned mode);

// The file's data on the storage device itself, not only in the system's
// cache (fsync; FlushFileBuffers on Windows); false with errno set.
bool flush_to_storage(int fd);

// Asks the system to start writing length bytes of the file from offset to
// the storage device now, without waiting for them (sync_file_range on
// Linux; nothing elsewhere), so that the flush at the file's end has little
// left to do.  A failure shows in that flush, not here.
void start_write_back(int fd, long long offset, long long length) noexcept;

// Gives the file from the name to, in one step: with replace, replacing a
// file of that name (rename on POSIX, MoveFileEx on Windows); without,
// failing with name_taken when one exists.  On Windows the move is written
// through to the storage device before it returns.
enum class Placed { done, name_taken, failed };
Placed place_file(const std::string& from, const std::string& to, bool replace);
// The entries of the folder holding name (the names just given) on the
// storage device: fsync of the folder on POSIX; nothing to do on Windows
// (see place_file).  False with errno set.
bool flush_folder_of(const std::string& name);

// A handle on an existing file that keeps the system from giving its file
// number to another file while it is held (POSIX: a descriptor that needs no
// permission where the system offers one); -1 when none can be had (and
// always on Windows, whose file numbers are not reused at once).
int hold_file(const std::string& name) noexcept;
void release_file(int held) noexcept;

// Temporary files that an interrupt (Ctrl-C, a termination signal) removes
// before the program ends with the platform's usual status for it: up to
// max_held names at a time, kept in fixed storage that the interrupt handler
// reads without allocating.  hold returns a slot, or -1 when none is free.
inline constexpr int max_held = 16;
int hold_for_interrupt(const std::string& name) noexcept;
void release_for_interrupt(int slot) noexcept;

// While an InterruptsDeferred lives, an interrupt waits: it takes effect
// (removing the temporary files then held) once the object is gone.  For a
// few steps that must not be cut in two, such as giving the result files
// their names one after another.
class InterruptsDeferred {
 public:
  InterruptsDeferred();
  ~InterruptsDeferred();
  InterruptsDeferred(const InterruptsDeferred&) = delete;
  InterruptsDeferred& operator=(const InterruptsDeferred&) = delete;
};

// True when the user running the program may write the named file: for a
// file that exists, it has a write permission bit that applies and the
// system grants writing; for one that does not, its directory is writable.
bool may_write(const std::string& name);

// The canonical form of the directory part of name joined with its last
// component, for comparing names of files that do not exist yet; nullopt
// when the directory cannot be resolved.
std::optional<std::string> canonical_location(const std::string& name);

// A file name as UTF-8 text, for reports in UTF-8: on Windows converted from
// the ANSI code page the names come in; elsewhere as it is.
std::string name_in_utf8(const std::string& name);

// Local time of day: hours, minutes, seconds, milliseconds.
struct TimeOfDay {
  int hours, minutes, seconds, milliseconds;
};
TimeOfDay local_time_of_day();

// The processors this process may run on (at least 1): the machine's cores,
// or fewer when the process is confined to some of them.
unsigned available_cores();

// Japanese text converted between Shift-JIS (code page 932) and UTF-8, for
// diagnostics that show a line of a file in the console's encoding; nullopt
// when the bytes are not text of that encoding or the system cannot convert.
std::optional<std::string> convert_japanese(std::string_view text, bool sjis_to_utf8);

// Asks that the pages of a large array be large ones where the system offers
// them (fewer page faults when it is first written, fewer address
// translations missed when it is read all over); a hint only.
void prefer_large_pages(void* data, std::size_t bytes) noexcept;

// Standard output ignores a closed reader (the write fails instead of the
// process being killed), and so does a file that reaches the file-size limit
// (ulimit -f); interrupts, and every other signal that would end the process
// (SIGQUIT, SIGUSR1, SIGALRM, SIGXCPU, ...), remove the held temporary files
// and end the process (128 + the signal number on POSIX; on Windows the
// status of a process ended by Ctrl-C).
void prepare_process();

}  // namespace inb::platform
