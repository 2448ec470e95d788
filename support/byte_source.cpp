/*
 * Serves bytes through the window from cur to end, which is refilled by block reads into one owned
 * buffer, or covers all the data at once when the bytes are held in memory. A source is attached
 * first; readers then advance cur and call fill when it meets end.
 */
#include "support/byte_source.hpp"

#include <cerrno>
#include <system_error>

#include "support/platform.hpp"

namespace inb {

void ByteSource::attach(int fd, std::size_t capacity) {
  fd_ = fd;
  memory_ = false;
  at_end_ = false;
  // A buffer of the same capacity is reused, so attaching again allocates only for a new size.
  if (capacity_ != capacity || !buffer_) {
    buffer_ = std::make_unique_for_overwrite<char[]>(capacity);
    capacity_ = capacity;
  }
  cur = end = buffer_.get();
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
  cur = end = nullptr;
}

void ByteSource::restart() {
  at_end_ = false;
  if (memory_) {
    cur = memory_bytes_.data();
    end = cur + memory_bytes_.size();
    at_end_ = true;  // everything is in the window already
  } else {
    cur = end = buffer_.get();
  }
}

bool ByteSource::fill() {
  if (cur != end) return true;
  if (at_end_ || fd_ < 0) return false;
  for (;;) {
    const long got = platform::read_some(fd_, buffer_.get(), capacity_);
    if (got > 0) {
      cur = buffer_.get();
      end = cur + got;
      return true;
    }
    if (got == 0) {
      // Remembered, so that later calls return false without another read until attach or restart
      // clears it.
      at_end_ = true;
      cur = end = buffer_.get();
      return false;
    }
    if (errno == EINTR) continue;
    throw std::system_error(errno, std::generic_category(), "read");
  }
}

}  // namespace inb
