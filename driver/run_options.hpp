#pragma once
// The options of a run without questions: the answers of the dialogue, and
// the results that only the command line asks for (mating lists, comma-
// separated files, a summary).
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace inb {

struct RunOptions {
  std::string pedigree;        // --pedigree FILE
  std::int32_t parentopt = 0;  // --unlisted ignore (1) | common (2)
  std::string output;          // --output FILE
  std::int32_t outform = 1;    // --order file (1) | sorted (2) | both (3)
  std::string pairs;           // --pairs FILE
  std::string relationships;   // --relationships FILE
  bool overwrite = false;      // --overwrite
  std::string matings;         // --matings FILE
  std::string mating_results;  // --mating-results FILE
  bool csv = false;            // --format fixed | csv
  std::string summary;         // --summary FILE, "-" for standard error
};

// The status of a command line that is wrong.
inline constexpr int exit_command_line = 2;

// What the command line asks for.
struct CommandLine {
  std::optional<int> status;          // the run ends at once with this status
  std::optional<RunOptions> options;  // a run without questions
};

// Reads the arguments (without the program name).  --version and --help
// answer on out_fd (status 0).  Arguments that hold an option of a run
// without questions give its options, every one checked: a wrong one gets a
// diagnostic on err_fd naming it and the status 2.  Any other arguments get
// a note that the dialogue ignores them, and the dialogue runs.
CommandLine read_command_line(std::span<const std::string_view> arguments, int out_fd, int err_fd);

}  // namespace inb
