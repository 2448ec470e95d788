/*
 * Buffers console lines and converts them on flush to the form in use: UTF-8 bytes, UTF-16
 * characters for a Windows console, or the bytes as they stand. Diagnostics bypass the buffer and
 * are converted one at a time, depending on the encoding their text turns out to have. In memory
 * mode both end up in capture strings.
 */
#include "support/console/console.hpp"

#include <cerrno>
#include <algorithm>
#include <cstring>
#include <optional>

#include "support/console/console_encoding.hpp"
#include "support/console/diagnostic_text.hpp"
#include "support/system/platform.hpp"
#include "support/system/run_stop.hpp"

namespace inb {

Console::Console(int out_fd, int diagnostics_fd, bool memory)
    : out_fd_(out_fd), diagnostics_fd_(diagnostics_fd), memory_(memory) {}

void Console::flush() {
  if (pending_.empty()) return;
  if (form_ == ConsoleForm::utf8) {
    std::string converted;
    append_utf8(converted, pending_);
    pending_.swap(converted);
  }
  if (memory_) {
    console_capture_ += pending_;
    pending_.clear();
    return;
  }
  bool written;
  if (form_ == ConsoleForm::unicode_console) {
    std::u16string characters;
    append_utf16(characters, pending_);
    written = platform::write_console(out_fd_, characters);
  } else {
    written = platform::write_all(out_fd_, pending_.data(), pending_.size());
  }
  if (!written) {
    const int error_number = errno;
    // Dropped before the throw, so that a later flush_quietly does not try the same text again.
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
  // Japanese text of a file or an answer in a diagnostic is shown as
  // standard error needs it: UTF-8 for a UTF-8 terminal (or where
  // INBREED_CONSOLE=utf-8 asks for it), the characters themselves for a
  // Windows console, else Shift-JIS.
  const bool high = std::any_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
  const bool is_utf8 = high && valid_utf8(text);
  std::optional<std::string> converted;
  const bool unicode = diagnostics_form_ == ConsoleForm::unicode_console && !memory_;
  const bool utf8_console = diagnostics_form_ == ConsoleForm::utf8 || unicode;
  // Converts only when the text's encoding differs from the one wanted; a true second argument
  // asks for UTF-8. Shift-JIS text for a UTF-8 terminal has is_utf8 false and utf8_console true,
  // so it is converted. Without a result the text goes out unchanged.
  if (high && is_utf8 != utf8_console) converted = platform::convert_japanese(text, !is_utf8);
  line.append(converted ? std::string_view(*converted) : text);
  line.push_back('\n');
  if (memory_) {
    diagnostics_capture_ += line;
    return;
  }
  // A Windows console shows the characters whatever its code page.
  std::u16string characters;
  // The line must be UTF-8 here: plain ASCII, valid as it came, or just converted. If the
  // characters cannot be formed or written, the bytes go out below instead.
  if (unicode && (!high || is_utf8 || converted) && append_utf16_of_utf8(characters, line) &&
      platform::write_console(diagnostics_fd_, characters))
    return;
  platform::write_all(diagnostics_fd_, line.data(), line.size());
}

}  // namespace inb
