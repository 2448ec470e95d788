#pragma once
// The console: standard output for the program's own lines, standard error
// for diagnostics, or both held in memory for tests.  Console input is
// channel 5 of the record layer.
#include <string>
#include <string_view>

#include "support/console/console_encoding.hpp"

namespace inb {

class Console {
 public:
  // On the given descriptors; with memory, nothing is written and the text
  // is collected instead.
  Console(int out_fd, int diagnostics_fd, bool memory);

  // Console lines not yet written out; the record layer formats into it.
  std::string& pending() { return pending_; }
  // Writes the pending lines.  A failed write gets a diagnostic and ends the
  // run (FileFailure, status 12).
  void flush();
  // Writes what is pending without failing (at the end of the run).
  void flush_quietly() noexcept;

  // The forms in which console lines and the Japanese text that diagnostics
  // quote are written from now on (each for what its stream is).
  void use_form(ConsoleForm console, ConsoleForm diagnostics) {
    form_ = console;
    diagnostics_form_ = diagnostics;
  }

  // A diagnostic line on standard error, "inbreed: " first.
  void diagnostic(std::string_view text);
  // Text on standard error as it is.
  void write_diagnostics(std::string_view text);

  const std::string& text() const { return console_capture_; }
  const std::string& diagnostics_text() const { return diagnostics_capture_; }

 private:
  int out_fd_ = -1, diagnostics_fd_ = -1;
  bool memory_ = false;
  ConsoleForm form_ = ConsoleForm::shift_jis;
  ConsoleForm diagnostics_form_ = ConsoleForm::shift_jis;
  std::string pending_;
  std::string console_capture_, diagnostics_capture_;
};

}  // namespace inb
