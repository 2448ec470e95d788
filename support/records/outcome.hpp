#pragma once
// The outcome of a run: what the record layer and the phases reported, and
// the exit status that follows from it and from what the free-form reader
// read (see run_stop.hpp for the statuses).
#include <optional>

#include "support/system/run_stop.hpp"

namespace inb {

// The severity order of exit statuses: 0 < 4 < 8 < 1 < 12 < 16.
int more_severe(int a, int b);

class Outcome {
 public:
  // Records an outcome that does not end the run at once but decides the exit
  // status (an abandoned relationship pass: 1; a failed file of that pass: 12).
  void note_outcome(int status) { noted_ = more_severe(noted_, status); }
  // The exit status of a run that ended normally, or that ended with
  // stop_status, given the status of what the free-form reader read
  // (FreeFormReader::status).
  int exit_status(int reading_status, std::optional<int> stop_status = std::nullopt) const;

 private:
  int noted_ = exit_ok;
};

}  // namespace inb
