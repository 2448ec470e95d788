// Windows: file names are the bytes the user typed, handed to the ANSI
// functions of the system unchanged; every file and the console are in binary
// mode, so no byte is added, dropped or translated on the way.
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>
#include <thread>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <mutex>

#include "support/held_names.hpp"
#include "support/platform.hpp"

namespace inb::platform {
namespace {

// Largest count handed to one read or write.
constexpr std::size_t max_transfer = 1u << 30;

// Nanoseconds since 1970 (a file time counts 100 ns units since 1601; in
// nanoseconds from then it would not fit).
long long nanoseconds_of(const FILETIME& t) {
  const ULARGE_INTEGER v{{t.dwLowDateTime, t.dwHighDateTime}};
  constexpr long long units_1601_to_1970 = 116444736000000000LL;
  return (static_cast<long long>(v.QuadPart) - units_1601_to_1970) * 100;
}

FileInfo from_handle_info(const BY_HANDLE_FILE_INFORMATION& fi) {
  FileInfo info;
  info.directory = (fi.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  info.kind = info.directory ? FileKind::directory : FileKind::regular;
  info.size = static_cast<long long>((static_cast<unsigned long long>(fi.nFileSizeHigh) << 32) | fi.nFileSizeLow);
  info.mtime_ns = nanoseconds_of(fi.ftLastWriteTime);
  info.device = fi.dwVolumeSerialNumber;
  info.inode = (static_cast<std::uint64_t>(fi.nFileIndexHigh) << 32) | fi.nFileIndexLow;
  // The read-only attribute stands for the missing write bits.
  info.mode = (fi.dwFileAttributes & FILE_ATTRIBUTE_READONLY) ? 0444u : 0666u;
  if (info.directory) info.mode |= 0111u;
  return info;
}

std::optional<FileInfo> info_of_handle(HANDLE h) {
  BY_HANDLE_FILE_INFORMATION fi;
  if (h == INVALID_HANDLE_VALUE || !GetFileInformationByHandle(h, &fi)) return std::nullopt;
  return from_handle_info(fi);
}

// Position just past the last path separator of name (a slash or a
// backslash), skipping the second bytes of double-byte characters, which may
// be a backslash; npos when there is none.
std::size_t after_last_separator(const std::string& name) {
  std::size_t after = std::string::npos;
  for (std::size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    if (IsDBCSLeadByte(static_cast<BYTE>(c)) && i + 1 < name.size()) {
      ++i;
      continue;
    }
    if (c == '/' || c == '\\' || (c == ':' && i == 1)) after = i + 1;
  }
  return after;
}

std::string directory_of(const std::string& name) {
  const std::size_t after = after_last_separator(name);
  if (after == std::string::npos) return ".";
  return name.substr(0, after);
}

// Letter case folded (single-byte letters only), for comparing names on a
// file system where names differing only in case name one file.
std::string case_folded(const std::string& name) {
  std::string folded = name;
  for (std::size_t i = 0; i < folded.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(folded[i]);
    if (IsDBCSLeadByte(c) && i + 1 < folded.size()) {
      ++i;
      continue;
    }
    if (c >= 'a' && c <= 'z') folded[i] = static_cast<char>(c - 'a' + 'A');
  }
  return folded;
}

std::mutex positioned_reads;

}  // namespace

// Links are not followed here: the system resolves them when a name is used.
std::string final_target(const std::string& name) { return name; }

std::optional<FileInfo> file_info(const std::string& name) {
  if (name.empty()) return std::nullopt;
  // No access asked for: only the attributes are read. Directories open with
  // the backup flag.
  HANDLE h = CreateFileA(name.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return std::nullopt;
  auto info = info_of_handle(h);
  // A console, a device or a pipe is no file on a disk.
  const DWORD type = GetFileType(h);
  if (info && type == FILE_TYPE_CHAR) info->kind = FileKind::device;
  if (info && type == FILE_TYPE_PIPE) info->kind = FileKind::pipe;
  CloseHandle(h);
  return info;
}

std::optional<FileInfo> file_info(int fd) {
  return info_of_handle(reinterpret_cast<HANDLE>(_get_osfhandle(fd)));
}

static_assert(sizeof(SRWLOCK) == sizeof(void*) && sizeof(CONDITION_VARIABLE) == sizeof(void*));

void slim_lock(void** lock) { AcquireSRWLockExclusive(reinterpret_cast<PSRWLOCK>(lock)); }
void slim_unlock(void** lock) { ReleaseSRWLockExclusive(reinterpret_cast<PSRWLOCK>(lock)); }
void slim_sleep(void** condition, void** lock) {
  SleepConditionVariableSRW(reinterpret_cast<PCONDITION_VARIABLE>(condition), reinterpret_cast<PSRWLOCK>(lock),
                            INFINITE, 0);
}
void slim_wake_all(void** condition) { WakeAllConditionVariable(reinterpret_cast<PCONDITION_VARIABLE>(condition)); }

long read_some(int fd, char* buffer, std::size_t capacity) {
  if (capacity > max_transfer) capacity = max_transfer;
  return static_cast<long>(_read(fd, buffer, static_cast<unsigned>(capacity)));
}

long read_at(int fd, char* buffer, std::size_t capacity, long long offset) {
  if (capacity > max_transfer) capacity = max_transfer;
  const HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  if (h == INVALID_HANDLE_VALUE) {
    errno = EBADF;
    return -1;
  }
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(static_cast<unsigned long long>(offset) & 0xFFFFFFFFu);
  at.OffsetHigh = static_cast<DWORD>(static_cast<unsigned long long>(offset) >> 32);
  DWORD got = 0;
  // A large read goes through a handle of its own, whose position no other
  // read shares: the reads of several threads then run side by side.
  if (capacity >= (std::size_t{1} << 16)) {
    const HANDLE own = ReOpenFile(h, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, 0);
    if (own != INVALID_HANDLE_VALUE) {
      long result;
      if (ReadFile(own, buffer, static_cast<DWORD>(capacity), &got, &at)) {
        result = static_cast<long>(got);
      } else if (GetLastError() == ERROR_HANDLE_EOF) {
        result = 0;
      } else {
        errno = EIO;
        result = -1;
      }
      CloseHandle(own);
      return result;
    }
  }
  // A read at an offset moves the position of a synchronous handle: it is
  // put back, under a lock so that reads of several threads do not mix.
  std::lock_guard<std::mutex> lock(positioned_reads);
  const long long position = _lseeki64(fd, 0, SEEK_CUR);
  long result;
  if (ReadFile(h, buffer, static_cast<DWORD>(capacity), &got, &at)) {
    result = static_cast<long>(got);
  } else if (GetLastError() == ERROR_HANDLE_EOF) {
    result = 0;
  } else {
    errno = EIO;
    result = -1;
  }
  if (position >= 0) _lseeki64(fd, position, SEEK_SET);
  return result;
}

// Written straight to the system's handle (every descriptor is in binary
// mode, so the C runtime would add nothing), for the system's own reason of a
// failure: a full disk is told as such.
bool write_all(int fd, const char* data, std::size_t size) {
  const HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  if (h == INVALID_HANDLE_VALUE) {
    errno = EBADF;
    return false;
  }
  while (size > 0) {
    const std::size_t part = size > max_transfer ? max_transfer : size;
    DWORD put = 0;
    if (!WriteFile(h, data, static_cast<DWORD>(part), &put, nullptr)) {
      switch (GetLastError()) {
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
          errno = ENOSPC;
          break;
        case ERROR_BROKEN_PIPE:
        case ERROR_NO_DATA:
          errno = EPIPE;
          break;
        case ERROR_ACCESS_DENIED:
          errno = EACCES;
          break;
        default:
          errno = EIO;
      }
      return false;
    }
    if (put == 0) {
      errno = EIO;
      return false;
    }
    data += put;
    size -= put;
  }
  return true;
}

int open_read(const std::string& name) { return _open(name.c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT); }

int open_read_write(const std::string& name, bool create, bool exclusive) {
  int flags = _O_RDWR | _O_BINARY | _O_NOINHERIT;
  if (create) flags |= _O_CREAT;
  if (exclusive) flags |= _O_EXCL;
  return _open(name.c_str(), flags, _S_IREAD | _S_IWRITE);
}

bool close_fd(int fd) { return _close(fd) == 0; }
bool truncate_fd(int fd) { return _chsize(fd, 0) == 0; }
// Every file is closed before it is removed (an open file cannot be).
bool remove_file(const std::string& name) { return _unlink(name.c_str()) == 0; }

std::string temporary_name(const std::string& target, unsigned serial) {
  return target + ".tmp-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(serial);
}

// Opened with the right to be deleted by another handle, so that an
// interrupt can remove the file while it is being written.
int create_temporary(const std::string& name) {
  HANDLE h = CreateFileA(name.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD e = GetLastError();
    errno = e == ERROR_FILE_EXISTS || e == ERROR_ALREADY_EXISTS ? EEXIST
            : e == ERROR_ACCESS_DENIED                           ? EACCES
            : e == ERROR_PATH_NOT_FOUND || e == ERROR_FILE_NOT_FOUND ? ENOENT
                                                                 : EIO;
    return -1;
  }
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_RDWR | _O_BINARY);
  if (fd < 0) CloseHandle(h);
  return fd;
}

Placed place_file(const std::string& from, const std::string& to, bool replace) {
  if (MoveFileExA(from.c_str(), to.c_str(), replace ? MOVEFILE_REPLACE_EXISTING : 0)) return Placed::done;
  const DWORD e = GetLastError();
  if (!replace && (e == ERROR_ALREADY_EXISTS || e == ERROR_FILE_EXISTS)) return Placed::name_taken;
  errno = e == ERROR_ACCESS_DENIED ? EACCES : e == ERROR_DISK_FULL ? ENOSPC : EIO;
  return Placed::failed;
}

bool may_write(const std::string& name) {
  if (auto info = file_info(name)) {
    if (info->directory) return false;
    if ((info->mode & 0222) == 0) return false;  // the read-only attribute
    HANDLE h = CreateFileA(name.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                           nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    CloseHandle(h);
    return true;
  }
  // The read-only attribute of a directory does not stop creating files in it.
  const DWORD attributes = GetFileAttributesA(directory_of(name).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

std::optional<std::string> canonical_location(const std::string& name) {
  const std::size_t after = after_last_separator(name);
  const std::string last = after == std::string::npos ? name : name.substr(after);
  const std::string dir = directory_of(name);
  const DWORD attributes = GetFileAttributesA(dir.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return std::nullopt;
  char full[MAX_PATH * 2];
  const DWORD length = GetFullPathNameA(dir.c_str(), sizeof full, full, nullptr);
  if (length == 0 || length >= sizeof full) return std::nullopt;
  std::string location(full, length);
  if (location.back() != '\\' && location.back() != '/') location += '\\';
  // Names that differ only in letter case name one file here.
  return case_folded(location + last);
}

TimeOfDay local_time_of_day() {
  SYSTEMTIME t;
  GetLocalTime(&t);
  return {t.wHour, t.wMinute, t.wSecond, t.wMilliseconds};
}

void prefer_large_pages(void*, std::size_t) noexcept {}

unsigned available_cores() { return std::max(1u, std::thread::hardware_concurrency()); }

// ---------------------------------------------------------------------------
// Interrupts: Ctrl-C, Ctrl-Break and the closing of the console window reach
// a handler on a thread of its own.

namespace {

// The names of the temporary files (see held_names.hpp).
HeldNames<max_held, MAX_PATH * 2> held;

BOOL WINAPI on_console_event(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT) return FALSE;
  held.remove_all([](const char* name) { DeleteFileA(name); });
  // The status of a console program ended by Ctrl-C.
  TerminateProcess(GetCurrentProcess(), static_cast<UINT>(STATUS_CONTROL_C_EXIT));
  return TRUE;
}

}  // namespace

int hold_for_interrupt(const std::string& name) noexcept { return held.hold(name); }

void release_for_interrupt(int slot) noexcept { held.release(slot); }

void prepare_process() {
  SetConsoleCtrlHandler(on_console_event, TRUE);
  // The console and redirected streams carry the program's bytes unchanged:
  // it writes CR LF itself and reads every byte typed.
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
}

}  // namespace inb::platform
