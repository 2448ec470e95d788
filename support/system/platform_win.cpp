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

#include "support/system/held_names.hpp"
#include "support/system/platform.hpp"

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
  // No status change time here: a file written under the name again, or one
  // put there, has a later write time (and another file number).
  info.changed_ns = info.mtime_ns;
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

// One read at the offset that `at` holds: the bytes read, 0 at the end of
// the file, or -1 (errno EIO).
static long read_at_handle(HANDLE h, char* buffer, std::size_t capacity, OVERLAPPED& at) {
  DWORD got = 0;
  if (ReadFile(h, buffer, static_cast<DWORD>(capacity), &got, &at)) return static_cast<long>(got);
  if (GetLastError() == ERROR_HANDLE_EOF) return 0;
  errno = EIO;
  return -1;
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
  // A large read goes through a handle of its own, whose position no other
  // read shares: the reads of several threads then run side by side.
  if (capacity >= (std::size_t{1} << 16)) {
    const HANDLE own = ReOpenFile(h, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, 0);
    if (own != INVALID_HANDLE_VALUE) {
      const long result = read_at_handle(own, buffer, capacity, at);
      CloseHandle(own);
      return result;
    }
  }
  // A read at an offset moves the position of a synchronous handle: it is
  // put back, under a lock so that reads of several threads do not mix.
  std::lock_guard<std::mutex> lock(positioned_reads);
  const long long position = _lseeki64(fd, 0, SEEK_CUR);
  const long result = read_at_handle(h, buffer, capacity, at);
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

OutputKind output_kind(int fd) {
  const HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  DWORD mode = 0;
  return h != INVALID_HANDLE_VALUE && GetConsoleMode(h, &mode) ? OutputKind::unicode_console : OutputKind::file_or_pipe;
}

// The console shows these characters whatever its code page (a font without
// them shows boxes).
bool write_console(int fd, std::u16string_view characters) {
  const HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  const std::wstring wide(characters.begin(), characters.end());
  std::size_t done = 0;
  while (done < wide.size()) {
    // The console takes a limited amount at a time.
    const DWORD part = static_cast<DWORD>(std::min<std::size_t>(wide.size() - done, 8192));
    DWORD put = 0;
    if (!WriteConsoleW(h, wide.data() + done, part, &put, nullptr) || put == 0) {
      errno = EIO;
      return false;
    }
    done += put;
  }
  return true;
}

std::string program_folder() {
  char path[MAX_PATH * 2];
  const DWORD n = GetModuleFileNameA(nullptr, path, sizeof path);
  if (n == 0 || n >= sizeof path) return {};
  const std::string name(path, n);
  const std::size_t after = after_last_separator(name);
  return after == std::string::npos ? std::string() : name.substr(0, after - 1);
}

ConsoleWindow console_window(int in_fd, int err_fd) {
  ConsoleWindow window;
  // The count of attached programs, also when more than the list holds.
  DWORD ids[2];
  window.processes = GetConsoleProcessList(ids, 2);
  DWORD mode = 0;
  window.input_is_console = GetConsoleMode(reinterpret_cast<HANDLE>(_get_osfhandle(in_fd)), &mode) != 0;
  window.error_is_console = GetConsoleMode(reinterpret_cast<HANDLE>(_get_osfhandle(err_fd)), &mode) != 0;
  return window;
}

// Keys typed during the run are dropped first, so that the line is read
// before the window goes.
void wait_for_enter(int in_fd) {
  const HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(in_fd));
  FlushConsoleInputBuffer(h);
  char line[256];
  DWORD got = 0;
  while (ReadFile(h, line, sizeof line, &got, nullptr) && got > 0)
    if (std::memchr(line, '\n', got)) break;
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
  const DWORD how = MOVEFILE_WRITE_THROUGH | (replace ? MOVEFILE_REPLACE_EXISTING : 0);
  if (MoveFileExA(from.c_str(), to.c_str(), how)) return Placed::done;
  const DWORD e = GetLastError();
  if (!replace && (e == ERROR_ALREADY_EXISTS || e == ERROR_FILE_EXISTS)) return Placed::name_taken;
  errno = e == ERROR_ACCESS_DENIED ? EACCES : e == ERROR_DISK_FULL ? ENOSPC : EIO;
  return Placed::failed;
}

// The move was written through (place_file).
bool flush_folder_of(const std::string&) { return true; }

// Tried: the longest temporary name created there and removed at once, which
// answers for the folder's rights and for the length of names (the ANSI
// functions take at most MAX_PATH characters).
Beside temporary_allowed(const std::string& target) {
  const std::string temporary = temporary_name(target, 999);
  HANDLE h = CreateFileA(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                         FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
  if (h != INVALID_HANDLE_VALUE) {
    CloseHandle(h);
    return Beside::allowed;
  }
  const DWORD e = GetLastError();
  if (e == ERROR_FILENAME_EXCED_RANGE || e == ERROR_INVALID_NAME || e == ERROR_BUFFER_OVERFLOW ||
      temporary.size() >= MAX_PATH)
    return Beside::name_too_long;
  // A name taken by chance is no sign against the folder.
  if (e == ERROR_FILE_EXISTS || e == ERROR_ALREADY_EXISTS) return Beside::allowed;
  return Beside::folder_not_writable;
}

bool copy_permissions(int, unsigned) { return true; }

bool flush_to_storage(int fd) {
  const HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
  if (h != INVALID_HANDLE_VALUE && FlushFileBuffers(h)) return true;
  errno = EIO;
  return false;
}

void start_write_back(int, long long, long long) noexcept {}

int hold_file(const std::string&) noexcept { return -1; }
void release_file(int) noexcept {}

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

std::optional<std::string> convert_japanese(std::string_view text, bool sjis_to_utf8) {
  if (text.empty()) return std::string();
  const UINT from = sjis_to_utf8 ? 932 : CP_UTF8, to = sjis_to_utf8 ? CP_UTF8 : 932;
  const int n = static_cast<int>(text.size());
  const int wide = MultiByteToWideChar(from, MB_ERR_INVALID_CHARS, text.data(), n, nullptr, 0);
  if (wide <= 0) return std::nullopt;
  std::wstring w(static_cast<std::size_t>(wide), L'\0');
  MultiByteToWideChar(from, MB_ERR_INVALID_CHARS, text.data(), n, w.data(), wide);
  BOOL lost = FALSE;
  const int size = WideCharToMultiByte(to, 0, w.data(), wide, nullptr, 0, nullptr, sjis_to_utf8 ? nullptr : &lost);
  if (size <= 0 || lost) return std::nullopt;
  std::string out(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(to, 0, w.data(), wide, out.data(), size, nullptr, nullptr);
  return out;
}

unsigned available_cores() { return std::max(1u, std::thread::hardware_concurrency()); }

// ---------------------------------------------------------------------------
// Interrupts: Ctrl-C, Ctrl-Break and the closing of the console window reach
// a handler on a thread of its own.

namespace {

// The names of the temporary files (see held_names.hpp).
HeldNames<max_held, MAX_PATH * 2> held;

// Held by the program while an interrupt must wait (InterruptsDeferred).
std::mutex deferring;

BOOL WINAPI on_console_event(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT && event != CTRL_CLOSE_EVENT &&
      event != CTRL_LOGOFF_EVENT && event != CTRL_SHUTDOWN_EVENT)
    return FALSE;
  const std::lock_guard<std::mutex> wait(deferring);
  held.remove_all([](const char* name) { DeleteFileA(name); });
  // The status of a console program ended by Ctrl-C.
  TerminateProcess(GetCurrentProcess(), static_cast<UINT>(STATUS_CONTROL_C_EXIT));
  return TRUE;
}

}  // namespace

int hold_for_interrupt(const std::string& name) noexcept { return held.hold(name); }

void release_for_interrupt(int slot) noexcept { held.release(slot); }

InterruptsDeferred::InterruptsDeferred() { deferring.lock(); }
InterruptsDeferred::~InterruptsDeferred() { deferring.unlock(); }

void prepare_process() {
  SetConsoleCtrlHandler(on_console_event, TRUE);
  // The console and redirected streams carry the program's bytes unchanged:
  // it writes CR LF itself and reads every byte typed.
  _setmode(_fileno(stdin), _O_BINARY);
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
}

std::string name_in_utf8(const std::string& name) {
  if (name.empty()) return name;
  const int size = static_cast<int>(name.size());
  const int wide = MultiByteToWideChar(CP_ACP, 0, name.data(), size, nullptr, 0);
  if (wide <= 0) return name;
  std::wstring w(static_cast<std::size_t>(wide), L'\0');
  MultiByteToWideChar(CP_ACP, 0, name.data(), size, w.data(), wide);
  const int bytes = WideCharToMultiByte(CP_UTF8, 0, w.data(), wide, nullptr, 0, nullptr, nullptr);
  if (bytes <= 0) return name;
  std::string out(static_cast<std::size_t>(bytes), '\0');
  WideCharToMultiByte(CP_UTF8, 0, w.data(), wide, out.data(), bytes, nullptr, nullptr);
  return out;
}

}  // namespace inb::platform
