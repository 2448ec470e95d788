#include "driver/run.hpp"

#include "support/platform.hpp"
#include "support/record_io.hpp"

namespace inb {

int run_program(int console_in_fd, int console_out_fd, int diagnostics_fd) {
  platform::prepare_process();
  Io io(console_in_fd, console_out_fd, diagnostics_fd);
  int status;
  try {
    status = io.exit_status();
  } catch (const RunStop& stop) {
    status = io.exit_status(stop.status);
  }
  io.finish();
  return status;
}

}  // namespace inb
