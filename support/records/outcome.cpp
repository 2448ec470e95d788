/*
 * Combines the reading status, the noted one and an optional stop status into the most severe.
 */
#include "support/records/outcome.hpp"

namespace inb {

int more_severe(int a, int b) {
  auto rank = [](int s) {
    switch (s) {
      case exit_ok: return 0;
      case exit_warning: return 1;
      case exit_range_error: return 2;
      case exit_reported: return 3;
      case exit_file_or_storage: return 4;
      // A status not listed here ranks above the listed ones.
      default: return 5;
    }
  };
  return rank(a) >= rank(b) ? a : b;
}

int Outcome::exit_status(int reading_status, std::optional<int> stop_status) const {
  int status = more_severe(reading_status, noted_);
  if (stop_status) status = more_severe(status, *stop_status);
  return status;
}

}  // namespace inb
