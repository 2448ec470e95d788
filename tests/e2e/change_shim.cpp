// Test helper, loaded with LD_PRELOAD by run_e2e.py: right before the Nth
// opening of one named file, that file gets new contents, so that a file that
// changes between two readings of a run is reproduced exactly.
//
//   E2E_CHANGE_FILE      the name as the program opens it (e.g. ped.txt)
//   E2E_CHANGE_OPENING   N: the file changes right before its Nth opening
//   E2E_CHANGE_CONTENTS  the new contents
//
// Every other opening goes straight through.
#undef _FORTIFY_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

namespace {

using OpenFn = int (*)(const char*, int, ...);
using OpenAtFn = int (*)(int, const char*, int, ...);

std::atomic<int> openings{0};

OpenFn next_open(const char* symbol) { return reinterpret_cast<OpenFn>(dlsym(RTLD_NEXT, symbol)); }

void before_opening(const char* path) {
  const char* file = std::getenv("E2E_CHANGE_FILE");
  const char* at = std::getenv("E2E_CHANGE_OPENING");
  if (!file || !at || !path || std::strcmp(file, path) != 0) return;
  if (openings.fetch_add(1) + 1 != std::atoi(at)) return;
  const char* contents = std::getenv("E2E_CHANGE_CONTENTS");
  if (!contents) contents = "";
  static OpenFn real_open = next_open("open");
  const int fd = real_open(path, O_WRONLY | O_TRUNC | O_CLOEXEC);
  if (fd < 0) std::abort();  // the case cannot be set up: fail loudly
  for (std::size_t left = std::strlen(contents); left > 0;) {
    const ssize_t put = ::write(fd, contents, left);
    if (put <= 0) std::abort();
    contents += put;
    left -= static_cast<std::size_t>(put);
  }
  ::close(fd);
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
  return real(path, flags, mode);
}

int open64(const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = mode_argument(flags, args);
  va_end(args);
  before_opening(path);
  static OpenFn real = next_open("open64");
  return real(path, flags, mode);
}

int openat(int dir, const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = mode_argument(flags, args);
  va_end(args);
  before_opening(path);
  static OpenAtFn real = reinterpret_cast<OpenAtFn>(dlsym(RTLD_NEXT, "openat"));
  return real(dir, path, flags, mode);
}

int openat64(int dir, const char* path, int flags, ...) {
  va_list args;
  va_start(args, flags);
  const mode_t mode = mode_argument(flags, args);
  va_end(args);
  before_opening(path);
  static OpenAtFn real = reinterpret_cast<OpenAtFn>(dlsym(RTLD_NEXT, "openat64"));
  return real(dir, path, flags, mode);
}

}  // extern "C"
