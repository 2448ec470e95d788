#pragma once
// What the dialogue settles for the run.
#include <array>
#include <cstdint>

#include "support/records/text_field.hpp"

namespace inb {

struct RunSettings {
  // 1-based lists, element 0 unused: infiles(1) pedigree file, (2) pair file;
  // outfiles(1) inbreeding result file, (2) sorted result file, (3)
  // relationship result file.
  std::array<TextField, 3> infiles{TextField(file_name_length), TextField(file_name_length),
                                   TextField(file_name_length)};
  std::array<TextField, 4> outfiles{TextField(file_name_length), TextField(file_name_length),
                                    TextField(file_name_length), TextField(file_name_length)};
  std::int32_t parentopt = 0;  // 1 or 2
  std::int32_t outform = 0;    // 1, 2 or 3
  TextField overwrite_answer{1};
  TextField relationship_answer{1};
  // Asked for only by the command line of a run without questions: the
  // mating list and its results, the summary ("-": standard error), and
  // result files written as comma-separated text.
  TextField matings{file_name_length}, mating_results{file_name_length}, summary{file_name_length};
  bool csv = false;
  bool summary_to_standard_error() const { return summary.trimmed() == "-"; }

  bool overwrite_yes() const { return is_yes(overwrite_answer); }
  bool relationship_yes() const { return is_yes(relationship_answer); }
  static bool is_yes(const TextField& answer) { return answer[0] == 'Y' || answer[0] == 'y'; }
};

// The animal limit of a run.
inline constexpr std::int32_t maxanimals = 20000000;

}  // namespace inb
