/*
 * Answers --version and --help before any dialogue starts and tells the caller whether to stop or
 * go on. handle_arguments scans the arguments in order; the first one it knows decides the result,
 * and its text goes through answer, which turns the outcome of the write into an exit status. The
 * help text is usage_text plus a paragraph made at run time, when where_the_guides_are looks on
 * disk for the guides. Output goes straight to the two descriptors through platform::write_all, so
 * no Io object is needed here.
 */
#include "driver/arguments.hpp"

#include <cerrno>
#include <cstring>
#include <string>

#include "support/system/platform.hpp"
#include "support/system/run_stop.hpp"

#ifndef INBREED_VERSION
#error "INBREED_VERSION is set by the build from the project version"
#endif

namespace inb {
namespace {

// Ends with an empty line so that the paragraph on the guides, appended by handle_arguments,
// stands apart from it.
constexpr std::string_view usage_text =
    "Usage: inbreed            (then answer the questions on the console)\n"
    "       inbreed --pedigree FILE --unlisted ignore|common --output FILE [OPTIONS]\n"
    "                          (a run without questions, for scripts)\n"
    "       inbreed --version  (the program's name and version)\n"
    "       inbreed --help     (this text)\n"
    "\n"
    "inbreed computes the inbreeding coefficient of every animal of a pedigree\n"
    "file (one record per line: animal, sire and dam number; 0 for an unknown\n"
    "parent) and, on request, the relationship coefficients of the pairs named\n"
    "in a pair file.  Without the options below it asks, in Japanese, for the\n"
    "pedigree file, how to treat parents that are not listed as animals (1 or\n"
    "2), the form of the results (1 to 3), the result file, whether to compute\n"
    "relationship coefficients (Y/N), the pair file and its result file.  Names\n"
    "with blanks, commas or slashes are typed between quotation marks.\n"
    "\n"
    "A run without questions takes the answers as options and asks nothing:\n"
    "  --pedigree FILE        the pedigree file\n"
    "  --unlisted ignore      parents not listed as animals are unknown (answer 1)\n"
    "  --unlisted common      such a parent of several animals is common (answer 2)\n"
    "  --output FILE          the inbreeding result file\n"
    "  --order file|sorted|both   the animals' order (answer 1, 2 or 3; file if\n"
    "                         not given; both writes FILE.SORT too)\n"
    "  --pairs FILE --relationships FILE   the pair file and its result file\n"
    "  --overwrite            replace existing result files (yes to every question)\n"
    "  --matings FILE --mating-results FILE   for each sire-dam pair of the mating\n"
    "                         list, the offspring's inbreeding and the relationship\n"
    "  --format fixed|csv     the result files as 80-column lines (fixed) or as\n"
    "                         comma-separated values with a header line (csv)\n"
    "  --summary FILE         a short report of the run (- for standard error)\n"
    "Where the dialogue would ask again, or ask to overwrite a file without\n"
    "--overwrite, the run ends before any computation with status 2 (the\n"
    "guides' section 10 tells more).\n"
    "\n"
    "The console shows the Japanese as the terminal needs it: UTF-8 on a terminal\n"
    "whose locale is UTF-8, a Windows console whatever its code page; written to\n"
    "a file or a pipe it is Shift-JIS (code page 932).  INBREED_CONSOLE=utf-8 or\n"
    "INBREED_CONSOLE=shift_jis chooses either.\n"
    "Diagnostics go to standard error.  Exit status: 0 done; 4 done with warnings;\n"
    "8 done with a number out of range (4 and 8 come from the pedigree and pair\n"
    "files only: a slip in a console answer is asked again and counts toward\n"
    "no status); 1 stopped on a reported problem of the pedigree; 12 a file or\n"
    "memory failure; 16 a file ended too early; 2 a wrong command line.\n"
    "\n";

// The folder above the given one: the installation's top for a program in
// its bin folder.
std::string parent_of(const std::string& folder) {
  // Either separator counts, so "/usr/bin" gives "/usr" and "C:\inb\bin" gives "C:\inb". A name
  // without a separator comes back unchanged.
  const std::size_t cut = folder.find_last_of("/\\");
  if (cut == std::string::npos) return folder;
  // A cut at 0 means the folder lies directly under the root: "/bin" must give "/", not an empty
  // string.
  return folder.substr(0, cut == 0 ? 1 : cut);
}

// False for a folder as well as for a name about which file_info gives nothing.
bool is_file(const std::string& name) {
  const auto info = platform::file_info(name);
  return info && info->kind == platform::FileKind::regular;
}

// Where the user guides are, as the program finds them: beside it (the
// Windows zip, the build folder), or in the documentation folder of the
// installation it belongs to (the Debian package, cmake --install).
std::string where_the_guides_are() {
  // An empty result means the folder is not known; the general text at the end is then the answer.
  const std::string folder = platform::program_folder();
  if (!folder.empty()) {
    // One separator is chosen for all the names built below, after the style of the program's own
    // folder.
    const char separator = folder.find('\\') != std::string::npos ? '\\' : '/';
    const std::string top = parent_of(folder);
    // The folder of the program is tried first. For a program in "/usr/bin" the second candidate
    // is "/usr/share/doc/inbreed".
    for (const std::string& docs : {folder, top + separator + "share" + separator + "doc" + separator + "inbreed"}) {
      const std::string en = docs + separator + "guide.en.txt", ja = docs + separator + "guide.ja.txt";
      // Both languages must be there: a folder with only one guide is passed over, since the text
      // names the two together.
      if (!is_file(en) || !is_file(ja)) continue;
      std::string text = "The user guides, as plain text:\n  " + en + "  (English)\n  " + ja + "  (Japanese)\n";
      const std::string manual = top + separator + "share" + separator + "man" + separator + "man1" + separator + "inbreed.1.gz";
      // The manual page is named only with the guides of the documentation folder, and only if it
      // exists; guides found beside the program get no such line.
      if (docs != folder && is_file(manual)) text += "The manual page: " + manual + "  (man inbreed)\n";
      return text;
    }
  }
  // Reached when neither folder holds both guides; it names the usual places without having looked
  // at them.
  return "The user guides (guide.en.txt, guide.ja.txt) come with the program: in the\n"
         "Windows zip beside inbreed.exe, in the Debian package in /usr/share/doc/inbreed.\n";
}

// The result of the write is dropped on purpose of its use: it carries notes, and a note that
// cannot be written does not change the exit status.
void put(int fd, std::string_view text) { platform::write_all(fd, text.data(), text.size()); }

// The answer to --version or --help: 0 once it is written, 12 (with a note
// on standard error) when it cannot be, as on a full disk or a closed pipe.
int answer(int out_fd, int err_fd, std::string_view text) {
  platform::prepare_process();  // a closed reader fails the write instead of ending the process
  if (platform::write_all(out_fd, text.data(), text.size())) return exit_ok;
  // The message, with errno in it, is complete before put makes its own write, which could change
  // errno.
  put(err_fd, "inbreed: cannot write to standard output: " + std::string(std::strerror(errno)) + "\n");
  return exit_file_or_storage;
}

}  // namespace

// The two literals are joined at compile time, so INBREED_VERSION must expand to a string literal.
// The view refers to static storage and stays valid for the whole run.
std::string_view program_version() { return "inbreed " INBREED_VERSION; }

// The whole list is searched before any note is written: "x --help" gives the help and no note,
// and "--help --version" gives the help alone.
std::optional<int> handle_arguments(std::span<const std::string_view> arguments, int out_fd, int err_fd) {
  for (const std::string_view a : arguments) {
    // The temporary string lives until answer returns, so the view that answer takes of it stays
    // valid.
    if (a == "--version") return answer(out_fd, err_fd, std::string(program_version()) + "\n");
    if (a == "--help" || a == "-h" || a == "/?")
      return answer(out_fd, err_fd, std::string(usage_text) + where_the_guides_are());
  }
  // Reached only when no argument was known; one note serves for however many there are.
  if (!arguments.empty())
    put(err_fd,
        "inbreed: note: the program asks for its files in the dialogue and ignores command-line arguments "
        "(inbreed --help tells more)\n");
  return std::nullopt;
}

}  // namespace inb
