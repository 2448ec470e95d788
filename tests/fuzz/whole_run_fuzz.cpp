// Fuzz target: a whole run of the program on a fuzzed pedigree file and pair
// file, in process.
//
// Input: a control byte, then the pedigree file; the pair file follows the
// first line "%%" (without it there is no pair file).  The control byte
// chooses the answers of the dialogue:
//   bit 0      option for parents not listed as animals (1 or 2)
//   bits 1..2  output form (1, 2, 3; 3 also for the value 3)
//   bit 3      relationship coefficients wanted (only with a pair file)
//   bit 4      an unrelated file is left in the folder beforehand
// Each run happens in a fresh folder (the working directory during the run).
// Afterwards: the exit status is one of 0, 1, 4, 8, 12, 16; the input files
// are unchanged; the folder holds the inputs and, on success, exactly the
// result files asked for, after a stop in the relationship pass at most the
// inbreeding results (never the scratch positions under their name, never a
// temporary file), after a pair file that failed (status 12 or 16) the
// inbreeding results, after any other stop at most a completed relationship
// result file.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <string_view>

#include "driver/run.hpp"
#include "support/records/record_io.hpp"

namespace fs = std::filesystem;

namespace {

std::string folder_of_run;  // named in a failure report; the folder is left as it is

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "whole-run fuzz: %s (in %s)\n", what.c_str(), folder_of_run.c_str());
  std::abort();
}

void require(bool ok, const std::string& what) {
  if (!ok) fail(what);
}

constexpr std::size_t max_lines = 400;  // of each file
constexpr std::int64_t max_list = 300;  // animals in either list of the pair file
constexpr std::int64_t max_pairs = 20000;

std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void write_file(const fs::path& path, std::string_view data) {
  std::ofstream out(path, std::ios::binary);
  out.write(data.data(), static_cast<std::streamsize>(data.size()));
  out.close();
  if (!out) fail("cannot write " + path.string());
}

std::size_t count_lines(std::string_view data) {
  std::size_t n = 0;
  for (char ch : data) n += ch == '\n';
  return n + (!data.empty() && data.back() != '\n');
}

// The counts of the pair file as the relationship pass reads them; the run
// is skipped when they ask for more pairs than a quick run can do.
bool pair_counts_bounded(std::string_view pairs) {
  inb::Io io = inb::Io::in_memory(std::string(pairs));
  std::int32_t first = 0, second = 0;
  try {
    if (!io.readfree(inb::console_in, {&first, &second}, inb::AtEnd::branch)) return true;
  } catch (const inb::RunStop&) {
    return true;
  }
  const std::int64_t a = std::max<std::int32_t>(first, 0), b = std::max<std::int32_t>(second, 0);
  return a <= max_list && b <= max_list && a * b <= max_pairs;
}

// A result file: lines of 80 columns ending with CR LF (the scratch
// positions are short free-form lines).
bool looks_like_results(const std::string& text) {
  if (text.empty()) return true;  // no animal at all
  for (std::size_t pos = 0; pos < text.size();) {
    const std::size_t lf = text.find('\n', pos);
    if (lf == std::string::npos || lf - pos != 81 || text[lf - 1] != '\r') return false;
    pos = lf + 1;
  }
  return true;
}

fs::path fresh_folder() {
  char tmpl[] = "/tmp/inbreed-fuzz-run-XXXXXX";
  if (!mkdtemp(tmpl)) fail("cannot create a folder");
  return tmpl;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  if (size == 0 || size > 16384) return 0;
  const std::uint8_t control = bytes[0];
  const std::string_view rest(reinterpret_cast<const char*>(bytes) + 1, size - 1);
  std::string_view pedigree = rest, pairs;
  bool have_pairs = false;
  const std::size_t mark = rest.starts_with("%%\n") ? 0 : rest.find("\n%%\n");
  if (mark != std::string_view::npos) {
    pedigree = rest.substr(0, mark == 0 ? 0 : mark + 1);
    pairs = rest.substr(mark == 0 ? 3 : mark + 4);
    have_pairs = true;
  }
  if (count_lines(pedigree) > max_lines || count_lines(pairs) > max_lines) return 0;
  if (have_pairs && !pair_counts_bounded(pairs)) return 0;

  const int option = 1 + (control & 1);
  const int form = std::min(3, 1 + ((control >> 1) & 3));
  const bool relationship = have_pairs && (control & 8) != 0;
  const bool stranger = (control & 16) != 0;

  const fs::path dir = fresh_folder();
  folder_of_run = dir.string();
  write_file(dir / "herd.ped", pedigree);
  if (have_pairs) write_file(dir / "herd.pairs", pairs);
  if (stranger) write_file(dir / "notes.txt", "kept\n");
  std::string answers = "'herd.ped'\n" + std::to_string(option) + "\n" + std::to_string(form) + "\nherd.out\n";
  answers += relationship ? "y\n'herd.pairs'\nherd.rel\n" : "n\n";
  write_file(dir / "answers.txt", answers);

  const fs::path here = fs::current_path();
  fs::current_path(dir);
  const int in_fd = open("answers.txt", O_RDONLY);
  const int out_fd = open("console.out", O_WRONLY | O_CREAT | O_TRUNC, 0600);
  const int err_fd = open("diagnostics.out", O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (in_fd < 0 || out_fd < 0 || err_fd < 0) fail("cannot open the console files");
  const int status = inb::run_program(in_fd, out_fd, err_fd);
  close(in_fd);
  close(out_fd);
  close(err_fd);
  fs::current_path(here);

  if (std::getenv("INBREED_FUZZ_VERBOSE"))
    std::fprintf(stderr, "  status %d, option %d, form %d, relationship %s\n", status, option, form,
                 relationship ? "yes" : "no");
  const std::set<int> outcomes{0, 1, 4, 8, 12, 16};
  require(outcomes.contains(status), "exit status " + std::to_string(status));
  require(read_file(dir / "herd.ped") == pedigree, "the pedigree file changed");
  if (have_pairs) require(read_file(dir / "herd.pairs") == pairs, "the pair file changed");

  std::set<std::string> left;
  for (const auto& entry : fs::directory_iterator(dir)) left.insert(entry.path().filename().string());
  std::set<std::string> expected{"herd.ped", "answers.txt", "console.out", "diagnostics.out"};
  if (have_pairs) expected.insert("herd.pairs");
  if (stranger) expected.insert("notes.txt");
  std::set<std::string> inbreeding_results = expected;
  inbreeding_results.insert("herd.out");
  if (form == 3) inbreeding_results.insert("herd.out.SORT");
  std::set<std::string> all_results = inbreeding_results;
  if (relationship) all_results.insert("herd.rel");

  // A completed relationship result file stays when the run stops later (in
  // the output phase, at the tenth out-of-range value of re-reading the
  // pedigree file).
  std::set<std::string> relationship_only = expected;
  if (relationship) relationship_only.insert("herd.rel");
  if (status == 0 || status == 4 || status == 8) {
    require(left == all_results, "a successful run left other files than its results");
  } else if (status == 1) {
    require(left == expected || (relationship && left == inbreeding_results),
            "a run stopped on a reported problem left files other than the inbreeding results");
  } else {
    // A pair file that failed costs only the relationship pass.
    require(left == expected || left == relationship_only || (relationship && left == inbreeding_results),
            "a run that stopped with status " + std::to_string(status) + " left files");
  }
  for (const char* name : {"herd.out", "herd.out.SORT", "herd.rel"})
    if (left.contains(name))
      require(looks_like_results(read_file(dir / name)), std::string(name) + " is not a result file");
  if (stranger) require(read_file(dir / "notes.txt") == "kept\n", "an unrelated file changed");

  std::error_code ec;
  if (!std::getenv("INBREED_FUZZ_KEEP")) fs::remove_all(dir, ec);
  return 0;
}
