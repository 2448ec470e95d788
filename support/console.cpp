/*
 * Gathers the program's lines in pending_ and sends them out together on flush, as UTF-8 when
 * utf8_ is set; diagnostics go out at once, past that buffer. With memory_ set, both are appended
 * to capture strings instead of being written.
 */
#include "support/console.hpp"

#include <cerrno>
#include <cstring>

#include "support/console_encoding.hpp"
#include "support/platform.hpp"
#include "support/run_stop.hpp"

namespace inb {

Console::Console(int out_fd, int diagnostics_fd, bool memory)
    : out_fd_(out_fd), diagnostics_fd_(diagnostics_fd), memory_(memory) {}

void Console::flush() {
  if (pending_.empty()) return;
  if (utf8_) {
    std::string converted;
    append_utf8(converted, pending_);
    // Each path below empties pending_, so a later flush does not convert the same text a second
    // time.
    pending_.swap(converted);
  }
  if (memory_) {
    console_capture_ += pending_;
    pending_.clear();
    return;
  }
  if (!platform::write_all(out_fd_, pending_.data(), pending_.size())) {
    // Saved first, because the calls that follow may change errno.
    const int error_number = errno;
    pending_.clear();
    diagnostic(std::string("cannot write to standard output: ") + std::strerror(error_number));
    throw FileFailure{{exit_file_or_storage}};
  }
  pending_.clear();
}

void Console::flush_quietly() noexcept {
  try {
    flush();
  } catch (...) {
  }
}

void Console::write_diagnostics(std::string_view text) {
  if (memory_) {
    diagnostics_capture_ += text;
    return;
  }
  platform::write_all(diagnostics_fd_, text.data(), text.size());
}

void Console::diagnostic(std::string_view text) {
  std::string line = "inbreed: ";
  line.append(text);
  line.push_back('\n');
  if (memory_) {
    diagnostics_capture_ += line;
    return;
  }
  platform::write_all(diagnostics_fd_, line.data(), line.size());
}

}  // namespace inb
