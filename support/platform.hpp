#pragma once
// The operating system underneath the record layer: file descriptors, file
// status, the clock.  Everything system-specific of the program is here.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace inb::platform {

struct FileInfo {
  bool directory = false;
  long long size = 0;
  long long mtime_ns = 0;
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  unsigned mode = 0;  // permission bits
};

// Status of the named file or directory, following links; nullopt when
// nothing of that name can be found.
std::optional<FileInfo> file_info(const std::string& name);
std::optional<FileInfo> file_info(int fd);

// Bytes read (0 at end of data), or -1 with errno set.
long read_some(int fd, char* buffer, std::size_t capacity);
// Bytes read at the given offset without moving the descriptor's position
// (0 at end of data), or -1 with errno set.
long read_at(int fd, char* buffer, std::size_t capacity, long long offset);
// Writes all bytes; false with errno set on failure.
bool write_all(int fd, const char* data, std::size_t size);

// Descriptors, or -1 with errno set.
int open_read(const std::string& name);
int open_read_write(const std::string& name, bool create, bool exclusive);
bool close_fd(int fd);
bool truncate_fd(int fd);
bool seek_start(int fd);
bool remove_file(const std::string& name);

// True when the user running the program may write the named file: for a
// file that exists, it has a write permission bit that applies and the
// system grants writing; for one that does not, its directory is writable.
bool may_write(const std::string& name);

// The canonical form of the directory part of name joined with its last
// component, for comparing names of files that do not exist yet; nullopt
// when the directory cannot be resolved.
std::optional<std::string> canonical_location(const std::string& name);

// Local time of day: hours, minutes, seconds, milliseconds.
struct TimeOfDay {
  int hours, minutes, seconds, milliseconds;
};
TimeOfDay local_time_of_day();

// The processors this process may run on (at least 1): the machine's cores,
// or fewer when the process is confined to some of them.
unsigned available_cores();

// Asks that the pages of a large array be large ones where the system offers
// them (fewer page faults when it is first written, fewer address
// translations missed when it is read all over); a hint only.
void prefer_large_pages(void* data, std::size_t bytes) noexcept;

// Standard output ignores a closed reader (the write fails instead of the
// process being killed).
void prepare_process();

}  // namespace inb::platform
