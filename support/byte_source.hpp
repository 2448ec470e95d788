#pragma once
// Buffered sequential reading of a file or of the console, in large blocks.
// The readers scan the window [cur, end) directly and call fill() when it is
// used up; nothing is virtual and nothing is done per character here.
#include <cstddef>
#include <memory>
#include <string>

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

  const char* cur = nullptr;  // next unread byte
  const char* end = nullptr;  // one past the last buffered byte

 private:
  int fd_ = -1;
  bool memory_ = false;
  bool at_end_ = false;
  std::string memory_bytes_;
  std::unique_ptr<char[]> buffer_;
  std::size_t capacity_ = 0;
};

}  // namespace inb
