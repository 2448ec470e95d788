#pragma once

namespace inb {

// Runs the program on the given console descriptors and returns its exit status.
int run_program(int console_in_fd, int console_out_fd, int diagnostics_fd);

}  // namespace inb
