#include <fcntl.h>
#include <iconv.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <thread>
#include <algorithm>
#include <atomic>
#include <cstring>

#include "support/system/held_names.hpp"
#include "support/system/platform.hpp"

namespace inb::platform {
namespace {

FileInfo from_stat(const struct stat& st) {
  FileInfo info;
  info.directory = S_ISDIR(st.st_mode);
  info.kind = S_ISREG(st.st_mode)                          ? FileKind::regular
              : S_ISDIR(st.st_mode)                        ? FileKind::directory
              : S_ISFIFO(st.st_mode)                       ? FileKind::pipe
              : S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode) ? FileKind::device
              : S_ISSOCK(st.st_mode)                       ? FileKind::socket
                                                           : FileKind::other;
  info.size = static_cast<long long>(st.st_size);
  info.mtime_ns = static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
  info.device = static_cast<std::uint64_t>(st.st_dev);
  info.inode = static_cast<std::uint64_t>(st.st_ino);
  info.mode = static_cast<unsigned>(st.st_mode & 07777);
  info.changed_ns = static_cast<long long>(st.st_ctim.tv_sec) * 1000000000LL + st.st_ctim.tv_nsec;
  return info;
}

}  // namespace

std::optional<FileInfo> file_info(const std::string& name) {
  struct stat st;
  if (name.empty() || ::stat(name.c_str(), &st) != 0) return std::nullopt;
  return from_stat(st);
}

std::optional<FileInfo> file_info(int fd) {
  struct stat st;
  if (::fstat(fd, &st) != 0) return std::nullopt;
  return from_stat(st);
}

long read_some(int fd, char* buffer, std::size_t capacity) {
  return static_cast<long>(::read(fd, buffer, capacity));
}

long read_at(int fd, char* buffer, std::size_t capacity, long long offset) {
  ssize_t got;
  do got = ::pread(fd, buffer, capacity, static_cast<off_t>(offset));
  while (got < 0 && errno == EINTR);
  return static_cast<long>(got);
}

OutputKind output_kind(int fd) { return isatty(fd) ? OutputKind::terminal : OutputKind::file_or_pipe; }

// There is no such console here.
bool write_console(int, std::u16string_view) {
  errno = ENOTTY;
  return false;
}

std::string program_folder() {
  char path[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", path, sizeof path);
  if (n <= 0 || static_cast<std::size_t>(n) >= sizeof path) return {};
  std::string folder(path, static_cast<std::size_t>(n));
  const std::size_t cut = folder.rfind('/');
  return cut == std::string::npos ? std::string() : folder.substr(0, cut == 0 ? 1 : cut);
}

// A terminal's window is its own: it stays when the program ends.
ConsoleWindow console_window(int, int) { return {}; }
void wait_for_enter(int) {}

bool write_all(int fd, const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t put = ::write(fd, data, size);
    if (put < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    data += put;
    size -= static_cast<std::size_t>(put);
  }
  return true;
}

int open_read(const std::string& name) {
  int fd;
  do fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
  while (fd < 0 && errno == EINTR);
  return fd;
}

int open_read_write(const std::string& name, bool create, bool exclusive) {
  int flags = O_RDWR | O_CLOEXEC;
  if (create) flags |= O_CREAT;
  if (exclusive) flags |= O_EXCL;
  int fd;
  do fd = ::open(name.c_str(), flags, 0666);
  while (fd < 0 && errno == EINTR);
  return fd;
}

int create_temporary(const std::string& name) { return open_read_write(name, true, true); }

std::string temporary_name(const std::string& target, unsigned serial) {
  return target + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(serial);
}

namespace {

std::string directory_of(const std::string& name) {
  const auto slash = name.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return name.substr(0, slash);
}

}  // namespace

// A file system that cannot flush a folder (EINVAL) writes its entries as it
// goes.
bool flush_folder_of(const std::string& name) {
  int fd;
  do fd = ::open(directory_of(name).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) return false;
  const bool flushed = ::fsync(fd) == 0 || errno == EINVAL || errno == ENOTSUP;
  const int error_number = errno;
  ::close(fd);
  errno = error_number;
  return flushed;
}

Placed place_file(const std::string& from, const std::string& to, bool replace) {
  if (replace) return ::rename(from.c_str(), to.c_str()) == 0 ? Placed::done : Placed::failed;
  // A second name that cannot replace anything, then the first one dropped.
  if (::link(from.c_str(), to.c_str()) == 0) {
    ::unlink(from.c_str());
    return Placed::done;
  }
  if (errno == EEXIST) return Placed::name_taken;
  // A file system without links: the test and the renaming are two steps.
  struct stat st;
  if (::lstat(to.c_str(), &st) == 0) return Placed::name_taken;
  return ::rename(from.c_str(), to.c_str()) == 0 ? Placed::done : Placed::failed;
}

Beside temporary_allowed(const std::string& target) {
  const std::string dir = directory_of(target);
  if (::access(dir.c_str(), W_OK | X_OK) != 0) return Beside::folder_not_writable;
  // The longest temporary name the program may use there.
  const std::string temporary = temporary_name(target, 999);
  const auto slash = temporary.find_last_of('/');
  const std::size_t last = temporary.size() - (slash == std::string::npos ? 0 : slash + 1);
  errno = 0;
  const long name_max = ::pathconf(dir.c_str(), _PC_NAME_MAX);
  if (name_max > 0 && last > static_cast<std::size_t>(name_max)) return Beside::name_too_long;
  if (temporary.size() >= PATH_MAX) return Beside::name_too_long;
  return Beside::allowed;
}

bool copy_permissions(int fd, unsigned mode) { return ::fchmod(fd, static_cast<mode_t>(mode & 0777)) == 0; }

bool flush_to_storage(int fd) {
  int done;
  do done = ::fsync(fd);
  while (done != 0 && errno == EINTR);
  return done == 0;
}

void start_write_back([[maybe_unused]] int fd, [[maybe_unused]] long long offset,
                      [[maybe_unused]] long long length) noexcept {
#ifdef SYNC_FILE_RANGE_WRITE
  // Starts the writing only: an error of the device is kept for fsync.
  ::sync_file_range(fd, static_cast<off_t>(offset), static_cast<off_t>(length), SYNC_FILE_RANGE_WRITE);
#endif
}

int hold_file(const std::string& name) noexcept {
#ifdef O_PATH
  // Needs no permission on the file, opens nothing for reading or writing.
  const int fd = ::open(name.c_str(), O_PATH | O_CLOEXEC);
#else
  const int fd = ::open(name.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
#endif
  return fd;
}

void release_file(int held) noexcept {
  if (held >= 0) ::close(held);
}

bool close_fd(int fd) { return ::close(fd) == 0 || errno == EINTR; }
bool truncate_fd(int fd) { return ::ftruncate(fd, 0) == 0; }
bool remove_file(const std::string& name) { return ::unlink(name.c_str()) == 0; }

std::string final_target(const std::string& name) {
  std::string at = name;
  for (int depth = 0; depth < 40; ++depth) {
    struct stat st;
    if (::lstat(at.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return at;
    std::string to(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : PATH_MAX) + 1, '\0');
    const ssize_t got = ::readlink(at.c_str(), to.data(), to.size());
    if (got < 0 || static_cast<std::size_t>(got) >= to.size()) return at;
    to.resize(static_cast<std::size_t>(got));
    if (to.empty()) return at;
    if (to[0] != '/') {
      const auto slash = at.find_last_of('/');
      if (slash != std::string::npos) to = at.substr(0, slash + 1) + to;
    }
    at = to;
  }
  return at;  // a loop of links: the name is used as it stands
}

bool may_write(const std::string& name) {
  if (auto info = file_info(name)) {
    if (info->directory) return false;
    // The write bits are tested on the mode itself, so that a file marked
    // read-only counts as such also for root.
    if ((info->mode & 0222) == 0) return false;
    return ::access(name.c_str(), W_OK) == 0;
  }
  const std::string dir = directory_of(name);
  return ::access(dir.c_str(), W_OK | X_OK) == 0;
}

std::optional<std::string> canonical_location(const std::string& name) {
  const auto slash = name.find_last_of('/');
  const std::string last = slash == std::string::npos ? name : name.substr(slash + 1);
  std::unique_ptr<char, decltype(&std::free)> dir(::realpath(directory_of(name).c_str(), nullptr), &std::free);
  if (!dir) return std::nullopt;
  return std::string(dir.get()) + "/" + last;
}

TimeOfDay local_time_of_day() {
  struct timeval tv;
  ::gettimeofday(&tv, nullptr);
  struct tm local;
  const time_t seconds = tv.tv_sec;
  ::localtime_r(&seconds, &local);
  return {local.tm_hour, local.tm_min, local.tm_sec, static_cast<int>(tv.tv_usec / 1000)};
}

void prefer_large_pages(void* data, std::size_t bytes) noexcept {
#ifdef MADV_HUGEPAGE
  constexpr std::uintptr_t large = std::uintptr_t{2} << 20;
  const auto from = (reinterpret_cast<std::uintptr_t>(data) + large - 1) & ~(large - 1);
  const auto to = (reinterpret_cast<std::uintptr_t>(data) + bytes) & ~(large - 1);
  if (to > from) ::madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
#else
  (void)data;
  (void)bytes;
#endif
}

std::optional<std::string> convert_japanese(std::string_view text, bool sjis_to_utf8) {
  iconv_t cd = sjis_to_utf8 ? ::iconv_open("UTF-8", "CP932") : ::iconv_open("CP932", "UTF-8");
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  std::string in(text), out(4 * text.size() + 4, '\0');
  char* from = in.data();
  std::size_t from_left = in.size();
  char* to = out.data();
  std::size_t to_left = out.size();
  const std::size_t done = ::iconv(cd, &from, &from_left, &to, &to_left);
  ::iconv_close(cd);
  if (done == static_cast<std::size_t>(-1) || from_left != 0) return std::nullopt;
  out.resize(out.size() - to_left);
  return out;
}

unsigned available_cores() {
#ifdef __linux__
  cpu_set_t set;
  if (::sched_getaffinity(0, sizeof set, &set) == 0) {
    const int n = CPU_COUNT(&set);
    if (n > 0) return static_cast<unsigned>(n);
  }
#endif
  return std::max(1u, std::thread::hardware_concurrency());
}

// ---------------------------------------------------------------------------
// Interrupts

namespace {

// The names of the temporary files (see held_names.hpp).
HeldNames<max_held, PATH_MAX> held;

extern "C" void on_interrupt(int signal_number) {
  held.remove_all([](const char* name) { ::unlink(name); });
  ::_exit(128 + signal_number);
}

// Signals whose default action ends the process, besides SIGPIPE and
// SIGXFSZ (ignored: the write fails instead) and the real-time signals (taken
// as a range below).  The signals of a fault in the program itself (SIGSEGV,
// SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS) are left to the system
// and to the sanitizers' reports.
constexpr int ending_signals[] = {
    SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU,
#ifdef SIGIO
    SIGIO,
#endif
#ifdef SIGPWR
    SIGPWR,
#endif
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
#ifdef SIGLOST
    SIGLOST,
#endif
};

sigset_t handled_signals() {
  sigset_t set;
  sigemptyset(&set);
  for (int s : ending_signals) sigaddset(&set, s);
#ifdef SIGRTMIN
  for (int s = SIGRTMIN; s <= SIGRTMAX; ++s) sigaddset(&set, s);
#endif
  return set;
}

}  // namespace

int hold_for_interrupt(const std::string& name) noexcept { return held.hold(name); }

void release_for_interrupt(int slot) noexcept { held.release(slot); }

InterruptsDeferred::InterruptsDeferred() {
  const sigset_t set = handled_signals();
  ::pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

InterruptsDeferred::~InterruptsDeferred() {
  const sigset_t set = handled_signals();
  ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}

void prepare_process() {
  ::signal(SIGPIPE, SIG_IGN);
  struct sigaction limit;
  if (::sigaction(SIGXFSZ, nullptr, &limit) == 0 && !(limit.sa_flags & SA_SIGINFO) && limit.sa_handler == SIG_DFL)
    ::signal(SIGXFSZ, SIG_IGN);
  struct sigaction action;
  std::memset(&action, 0, sizeof action);
  action.sa_handler = on_interrupt;
  sigfillset(&action.sa_mask);  // one handler at a time
  const sigset_t set = handled_signals();
  for (int s = 1; s < NSIG; ++s) {
    if (sigismember(&set, s) != 1) continue;
    // Only a signal's default action is taken over: one that the starting
    // process had ignored (a run under nohup, or in the background of a
    // shell) stays ignored, and one with a handler already (a fuzzer's timer
    // in the tests) keeps it.
    struct sigaction before;
    if (::sigaction(s, nullptr, &before) != 0 || (before.sa_flags & SA_SIGINFO) || before.sa_handler != SIG_DFL)
      continue;
    ::sigaction(s, &action, nullptr);
  }
}

std::string name_in_utf8(const std::string& name) { return name; }

}  // namespace inb::platform
