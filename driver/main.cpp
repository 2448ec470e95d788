// inbreed: inbreeding and relationship coefficients of a pedigree.
// The whole run is driven through the console dialogue; see driver/run.hpp.
// The command line is only for --version and --help (driver/arguments.hpp).
// A console window of the program's own waits for Enter before it closes.
#include <unistd.h>

#include <string_view>
#include <vector>

#include "driver/arguments.hpp"
#include "driver/run.hpp"
#include "support/console_window.hpp"

int main(int argc, char** argv) {
  const std::vector<std::string_view> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  const auto answered = inb::handle_arguments(arguments, STDOUT_FILENO, STDERR_FILENO);
  const int status = answered ? *answered : inb::run_program(STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO);
  inb::wait_if_window_closes(STDIN_FILENO, STDERR_FILENO);
  return status;
}
