// inbreed: inbreeding and relationship coefficients of a pedigree.
// The whole run is driven through the console dialogue; see driver/run.hpp.
#include <unistd.h>

#include "driver/run.hpp"

int main() { return inb::run_program(STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO); }
