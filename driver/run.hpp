#pragma once

namespace inb {

struct RunOptions;

// Runs the program on the given console descriptors and returns its exit
// status: through the dialogue, or with options (a run without questions).
int run_program(int console_in_fd, int console_out_fd, int diagnostics_fd, const RunOptions* options = nullptr);

}  // namespace inb
