#pragma once
#include "driver/run_settings.hpp"
#include "support/records/record_io.hpp"

namespace inb {

// The console dialogue that names the files and chooses the options.  It
// returns once every answer is acceptable; the end of the console input ends
// the run (status 16).  Existing files that the user agreed to lose are not
// touched: the record layer is told of them (Io::agree_to_replace), and they
// are replaced only by complete results.
void run_dialogue(Io& io, RunSettings& settings);

struct RunOptions;
// The same steps with the command line's answers (a run without questions):
// every check of the dialogue, and of the files only the command line names
// (mating list, mating results, summary).  Where the dialogue would ask
// again, or ask to overwrite a file without --overwrite, the run ends here
// with status 2 and a diagnostic naming the option and the reason.  Nothing
// is written to the console and nothing read from it.
void settle_without_questions(Io& io, RunSettings& settings, const RunOptions& options);

// The sorted result file's name: the first 50 characters of the inbreeding
// result file's name up to its last non-blank one, then ".SORT".  False when
// those 50 characters are all blank.
bool derive_sorted_name(const TextField& result_name, TextField& sorted_name);

// Two names of the dialogue are the same when their fields are equal, or when
// they reach the same file: for an existing file the same device and inode,
// for names that do not exist yet the same canonical directory and last part;
// a name that is a link stands for its final target.
bool same_file(const TextField& a, const TextField& b);

}  // namespace inb
