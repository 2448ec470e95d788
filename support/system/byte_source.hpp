#pragma once
// Buffered sequential reading of a file or of the console, in large blocks.
// The readers scan the window [cur, end) directly and call fill() when it is
// used up; nothing is virtual and nothing is done per character here.
// A UTF-8 byte-order mark (EF BB BF) at the very start of the data is skipped,
// as if it were not there (editors and spreadsheets write one).
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace inb {

class ByteSource {
 public:
  ByteSource() = default;
  ByteSource(const ByteSource&) = delete;
  ByteSource& operator=(const ByteSource&) = delete;

  // Reads from a file descriptor (not owned) in blocks of up to capacity
  // bytes.  A console descriptor returns what has been typed so far, so a
  // read never waits for more than the next line.
  void attach(int fd, std::size_t capacity);
  // Reads from bytes held in memory (the console of the unit tests).
  void attach_memory(std::string bytes);
  void detach();

  // Refills the window.  Returns false at the end of the data, leaving the
  // window empty.  A read error throws std::system_error.
  bool fill();

  // The next byte without consuming it, or -1 at the end of the data.
  int peek() {
    if (cur == end && !fill()) return -1;
    return static_cast<unsigned char>(*cur);
  }

  // Drops what is buffered and starts again at the first byte (for rewinding;
  // the caller has positioned the descriptor).
  void restart();

  // The position of a byte of the window from the start of the data (for
  // diagnostics that name the line).
  long long offset_of(const char* p) const { return window_offset_ + (p - window_base_); }

  // For the console, whose earlier input is gone: count the line ends of
  // every window as it is dropped, so that a diagnostic can name the line.
  void count_line_ends() { count_line_ends_ = true; }
  long long line_ends_before_window() const { return line_ends_before_; }
  // The bytes of the current window from its start, and where it starts.
  std::string_view window() const { return {window_base_, static_cast<std::size_t>(end - window_base_)}; }
  long long window_offset() const { return window_offset_; }

  const char* cur = nullptr;  // next unread byte
  const char* end = nullptr;  // one past the last buffered byte

 private:
  int fd_ = -1;
  bool memory_ = false;
  bool at_end_ = false;
  bool at_start_ = true;               // nothing read yet: a byte-order mark may follow
  long long window_offset_ = 0;        // position of window_base_ in the data
  const char* window_base_ = nullptr;  // where the current window was read to
  bool count_line_ends_ = false;
  long long line_ends_before_ = 0;     // in the windows before the current one
  std::string memory_bytes_;
  std::unique_ptr<char[]> buffer_;
  std::size_t capacity_ = 0;
};

}  // namespace inb
