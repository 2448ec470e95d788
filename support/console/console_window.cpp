/*
 * Holds the program's own console window open at its end, with a catalogue line converted to
 * UTF-16 and a wait for Enter.
 */
#include "support/console/console_window.hpp"

#include <string>

#include "support/console/console_encoding.hpp"
#include "support/console/messages.hpp"
#include "support/system/platform.hpp"

namespace inb {

bool keeps_window_open(const ConsoleWindow& window) {
  return window.processes == 1 && window.input_is_console && window.error_is_console;
}

void wait_if_window_closes(int in_fd, int err_fd) {
  if (!keeps_window_open(platform::console_window(in_fd, err_fd))) return;
  std::u16string line;
  append_utf16(line, msg::press_enter.bytes);
  line += u"\r\n";
  // No wait follows a failed write: the program would stand still with nothing shown to say why.
  if (platform::write_console(err_fd, line)) platform::wait_for_enter(in_fd);
}

}  // namespace inb
