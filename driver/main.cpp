// inbreed: inbreeding and relationship coefficients of a pedigree.
// The whole run is driven through the console dialogue; see driver/run.hpp.
// The command line is only for --version and --help (driver/arguments.hpp).
#include <unistd.h>

#include <string_view>
#include <vector>

#include "driver/arguments.hpp"
#include "driver/run.hpp"

int main(int argc, char** argv) {
  const std::vector<std::string_view> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  if (const auto status = inb::handle_arguments(arguments, STDOUT_FILENO, STDERR_FILENO)) return *status;
  return inb::run_program(STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO);
}
