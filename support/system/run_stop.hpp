#pragma once
// How a run ends.  A routine that must end the run throws RunStop (through
// Io::stoprun or a failed file or storage operation); only the main program
// catches it.  Exit statuses:
//    0, 4, 8  the run did all that was asked; 4 when the record layer reported
//             warnings, 8 when it reported an out-of-range value
//    1        the run stopped on a problem the program reports with its own
//             console lines, or the relationship pass was abandoned
//   12        a file or storage operation failed, or an input file changed
//   16        end of file in a read that had no end-of-file branch, or the
//             tenth out-of-range value of one integer width
namespace inb {

inline constexpr int exit_ok = 0;
inline constexpr int exit_warning = 4;
inline constexpr int exit_range_error = 8;
inline constexpr int exit_reported = 1;
inline constexpr int exit_file_or_storage = 12;
inline constexpr int exit_fatal_read = 16;

struct RunStop {
  int status;
};

// A file operation that failed (status 12).  The relationship pass catches it
// for its own files and goes on to the output phase; everyone else lets it end
// the run.
struct FileFailure : RunStop {};

}  // namespace inb
