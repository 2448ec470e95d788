#include "driver/arguments.hpp"

#include <string>

#include "support/platform.hpp"

#ifndef INBREED_VERSION
#error "INBREED_VERSION is set by the build from the project version"
#endif

namespace inb {
namespace {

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
    "The console is Shift-JIS (code page 932: on Windows, run chcp 932 first).\n"
    "On a UTF-8 terminal set INBREED_CONSOLE=utf-8 to get the console in UTF-8.\n"
    "Diagnostics go to standard error.  Exit status: 0 done; 4 done with warnings;\n"
    "8 done with a number out of range; 1 stopped on a reported problem of the\n"
    "pedigree; 12 a file or memory failure; 16 a file ended too early; 2 a wrong\n"
    "command line.\n"
    "\n"
    "The user guides (guide.en.md, guide.ja.md) come with the program: in the\n"
    "Windows zip beside inbreed.exe, on Linux in share/doc/inbreed.\n";

void put(int fd, std::string_view text) { platform::write_all(fd, text.data(), text.size()); }

}  // namespace

std::string_view program_version() { return "inbreed " INBREED_VERSION; }

std::optional<int> handle_arguments(std::span<const std::string_view> arguments, int out_fd, int err_fd) {
  for (const std::string_view a : arguments) {
    if (a == "--version") {
      put(out_fd, std::string(program_version()) + "\n");
      return 0;
    }
    if (a == "--help" || a == "-h" || a == "/?") {
      put(out_fd, usage_text);
      return 0;
    }
  }
  if (!arguments.empty())
    put(err_fd,
        "inbreed: note: the program asks for its files in the dialogue and ignores command-line arguments "
        "(inbreed --help tells more)\n");
  return std::nullopt;
}

}  // namespace inb
