#include "support/system/byte_source.hpp"

#include <cerrno>
#include <system_error>

#include "support/system/platform.hpp"

namespace inb {
namespace {

constexpr char bom[3] = {'\xEF', '\xBB', '\xBF'};

// How many bytes of [p, p + n) match the start of the byte-order mark.
std::size_t bom_prefix(const char* p, std::size_t n) {
  std::size_t k = 0;
  while (k < n && k < 3 && p[k] == bom[k]) ++k;
  return k;
}

}  // namespace

void ByteSource::attach(int fd, std::size_t capacity) {
  fd_ = fd;
  memory_ = false;
  at_end_ = false;
  if (capacity_ != capacity || !buffer_) {
    buffer_ = std::make_unique_for_overwrite<char[]>(capacity);
    capacity_ = capacity;
  }
  cur = end = window_base_ = buffer_.get();
  window_offset_ = 0;
  line_ends_before_ = 0;
  at_start_ = true;
}

void ByteSource::attach_memory(std::string bytes) {
  fd_ = -1;
  memory_ = true;
  memory_bytes_ = std::move(bytes);
  restart();
}

void ByteSource::detach() {
  fd_ = -1;
  memory_ = false;
  at_end_ = true;
  memory_bytes_.clear();
  cur = end = window_base_ = nullptr;
  window_offset_ = 0;
}

void ByteSource::restart() {
  at_end_ = false;
  window_offset_ = 0;
  line_ends_before_ = 0;
  if (memory_) {
    cur = window_base_ = memory_bytes_.data();
    end = cur + memory_bytes_.size();
    at_end_ = true;  // everything is in the window already
    at_start_ = false;
    if (bom_prefix(cur, static_cast<std::size_t>(end - cur)) == 3) cur += 3;
  } else {
    cur = end = window_base_ = buffer_.get();
    at_start_ = true;
  }
}

bool ByteSource::fill() {
  if (cur != end) return true;
  if (at_end_ || fd_ < 0) return false;
  if (count_line_ends_)
    for (const char* p = window_base_; p < end; ++p)
      if (*p == '\n' || (*p == '\r' && (p + 1 == end || p[1] != '\n'))) ++line_ends_before_;
  window_offset_ += end - window_base_;
  std::size_t held = 0;  // at the start: bytes that may begin a byte-order mark
  for (;;) {
    const long got = platform::read_some(fd_, buffer_.get() + held, capacity_ - held);
    if (got > 0) {
      cur = window_base_ = buffer_.get();
      end = cur + held + got;
      if (!at_start_) return true;
      const std::size_t n = static_cast<std::size_t>(end - cur);
      const std::size_t k = bom_prefix(cur, n);
      if (k == n && k < 3) {  // the first bytes could still be a mark: read on
        held = n;
        continue;
      }
      at_start_ = false;
      if (k == 3) cur += 3;
      return cur != end || fill();
    }
    if (got == 0) {
      at_end_ = true;
      cur = window_base_ = buffer_.get();
      end = cur + held;  // the start of a mark that never came is data
      at_start_ = false;
      return cur != end;
    }
    if (errno == EINTR) continue;
    throw std::system_error(errno, std::generic_category(), "read");
  }
}

}  // namespace inb
