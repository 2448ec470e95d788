// Test helper, loaded with LD_PRELOAD by run_e2e.py: right before the Nth
// opening of one named file, that file gets new contents, so that a file that
// changes between two readings of a run is reproduced exactly.
//
//   E2E_CHANGE_FILE      the name as the program opens it (e.g. ped.txt)
//   E2E_CHANGE_OPENING   N: the file changes right before its Nth opening
//   E2E_CHANGE_CONTENTS  the new contents
//   E2E_CHANGE_AT        instead, right before the Nth opening of a name that
//                        begins with this text (e.g. out.txt.SORT.tmp-)
//   E2E_CHANGE_THROUGH   a second name (hard link) of the file: the file's name
//                        is removed, the new contents go into the file under
//                        the second name, which then takes the first one, so
//                        that another file stands there with the same file
//                        number, as a file system that reuses numbers at once
//                        gives it
//
// And to hold a run in the middle of writing a file (for an interrupt then):
//
//   E2E_PAUSE_AT         the first write to a file whose name begins with this
//                        text is made, then the program waits (60 s)
//
// And to fill the disk for one file only:
//
//   E2E_FULL_AT          every write to a file whose name begins with this text
//                        fails with ENOSPC (no space left on the device)
//
// Every other opening and write goes straight through.
#undef _FORTIFY_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

namespace {

using OpenFn = int (*)(const char*, int, ...);
using OpenAtFn = int (*)(int, const char*, int, ...);
using WriteFn = ssize_t (*)(int, const void*, size_t);

std::atomic<int> openings{0};
std::atomic<int> paused_fd{-1};   // the descriptor of the file to pause in
std::atomic<bool> paused{false};
std::atomic<int> full_fd{-1};     // the descriptor of the file whose writes fail

OpenFn next_open(const char* symbol) { return reinterpret_cast<OpenFn>(dlsym(RTLD_NEXT, symbol)); }

bool begins_with(const char* path, const char* prefix) {
  return path && prefix && std::strncmp(path, prefix, std::strlen(prefix)) == 0;
}

void before_opening(const char* path) {
  const char* file = std::getenv("E2E_CHANGE_FILE");
  const char* at = std::getenv("E2E_CHANGE_OPENING");
  const char* trigger = std::getenv("E2E_CHANGE_AT");
  if (!file || !at || !path) return;
  if (trigger ? !begins_with(path, trigger) : std::strcmp(file, path) != 0) return;
  if (openings.fetch_add(1) + 1 != std::atoi(at)) return;
  const char* contents = std::getenv("E2E_CHANGE_CONTENTS");
  if (!contents) contents = "";
  const char* through = std::getenv("E2E_CHANGE_THROUGH");
  if (through && ::unlink(file) != 0) std::abort();
  static OpenFn real_open = next_open("open");
  const int fd = real_open(through ? through : file, O_WRONLY | O_TRUNC | O_CLOEXEC);
  if (fd < 0) std::abort();  // the case cannot be set up: fail loudly
  for (std::size_t left = std::strlen(contents); left > 0;) {
    const ssize_t put = ::write(fd, contents, left);
    if (put <= 0) std::abort();
    contents += put;
    left -= static_cast<std::size_t>(put);
  }
  ::close(fd);
  if (through && ::rename(through, file) != 0) std::abort();
}

int after_opening(const char* path, int fd) {
  if (fd >= 0 && begins_with(path, std::getenv("E2E_PAUSE_AT"))) paused_fd.store(fd);
  if (fd >= 0 && begins_with(path, std::getenv("E2E_FULL_AT"))) full_fd.store(fd);
  return fd;
}

mode_t mode_argument(int flags, va_list args) {
  return (flags & (O_CREAT | O_TMPFILE)) ? static_cast<mode_t>(va_arg(args, int)) : 0;
}

}  // namespace

extern "C" {

int open(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = mode_argument(flags, args);
  va_end(args);
  before_opening(path);
  static OpenFn real = next_open("open");
  return after_opening(path, real(path, flags, mode));
}

int open64(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = mode_argument(flags, args);
  va_end(args);
  before_opening(path);
  static OpenFn real = next_open("open64");
  return after_opening(path, real(path, flags, mode));
}

int openat(int dir, const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = mode_argument(flags, args);
  va_end(args);
  before_opening(path);
  static OpenAtFn real = reinterpret_cast<OpenAtFn>(dlsym(RTLD_NEXT, "openat"));
  return after_opening(path, real(dir, path, flags, mode));
}

int openat64(int dir, const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = mode_argument(flags, args);
  va_end(args);
  before_opening(path);
  static OpenAtFn real = reinterpret_cast<OpenAtFn>(dlsym(RTLD_NEXT, "openat64"));
  return after_opening(path, real(dir, path, flags, mode));
}

ssize_t write(int fd, const void* data, size_t size) {
  static WriteFn real = reinterpret_cast<WriteFn>(dlsym(RTLD_NEXT, "write"));
  if (fd >= 0 && fd == full_fd.load() && size > 0) {
    errno = ENOSPC;
    return -1;
  }
  const ssize_t put = real(fd, data, size);
  if (fd >= 0 && fd == paused_fd.load() && !paused.exchange(true)) ::sleep(60);
  return put;
}

}  // extern "C"
