// inbreed: inbreeding and relationship coefficients of a pedigree.
// The run is driven through the console dialogue, or by the options of a run
// without questions (driver/run_options.hpp); see driver/run.hpp.
// A console window of the program's own waits for Enter before it closes.
#include <unistd.h>

#include <string_view>
#include <vector>

#include "driver/run.hpp"
#include "driver/run_options.hpp"
#include "support/console/console_window.hpp"

int main(int argc, char** argv) {
  const std::vector<std::string_view> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  const inb::CommandLine line = inb::read_command_line(arguments, STDOUT_FILENO, STDERR_FILENO);
  const int status = line.status ? *line.status
                                 : inb::run_program(STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO,
                                                    line.options ? &*line.options : nullptr);
  inb::wait_if_window_closes(STDIN_FILENO, STDERR_FILENO);
  return status;
}
