// The mating pass on a coded pedigree written to a temporary directory: its
// result lines against rlscoe pair by pair, on any number of threads.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <unistd.h>

#include "coefficients/inbcoe.hpp"
#include "coefficients/rlscoe.hpp"
#include "driver/mating_pass.hpp"
#include "support/records/layout.hpp"
#include "support/records/record_io.hpp"
#include "support/system/parallel.hpp"
#include "testing/coded_pedigree.hpp"

namespace {

namespace fs = std::filesystem;
using inb::Io;
using inb::TextField;

TextField name_of(const fs::path& p) {
  TextField t(inb::file_name_length);
  t.assign(p.string());
  return t;
}

// Binary mode keeps the CR LF line ends for the comparison. A file that cannot be opened reads as
// an empty string, so a missing result shows up as a mismatch.
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

class MatingPass : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes that run at the same time out of each other's files.
    dir_ = fs::temp_directory_path() / ("mating_pass_" + std::to_string(::getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override {
    // Lifts the limit on thread starts even when an ASSERT has left the test early; it would
    // otherwise carry over to later tests in the process.
    inb::parallel::fail_starts_after(-1);
    fs::remove_all(dir_);
  }
  fs::path dir_;
};

// A pedigree in birth order (code = file row), its animals numbered out of
// order, and matings of recent animals, some repeated, some of an animal
// with itself: each line as rlscoe gives it for the pair, whatever the
// threads.
TEST_F(MatingPass, EveryMatingAsRlscoeGivesItOnAnyNumberOfThreads) {
  constexpr std::int32_t n = 3000;
  inb::testing::Random random(2027);
  inb::testing::CodedPedigree p(n);
  std::vector<std::int64_t> number(n + 1), animal(n + 2, 0);
  std::string file;
  for (std::int64_t c = 1; c <= n; ++c) {
    p.sire[c] = inb::testing::earlier(random, c, 400, 15);
    p.dam[c] = inb::testing::earlier(random, c, 400, 15);
    // 7919 and 3000 share no factor, so the numbers are a permutation of 500000 to 502999: code 1
    // gets 501919, code 2 gets 500838, code 3000 gets 500000.
    number[c] = 500000 + (c * 7919) % n;
    animal[c] = c;
  }
  for (std::int64_t c = 1; c <= n; ++c)
    file += std::to_string(number[c]) + " " + std::to_string(p.sire[c] ? number[p.sire[c]] : 0) + " " +
            std::to_string(p.dam[c] ? number[p.dam[c]] : 0) + "\n";
  std::ofstream(dir_ / "ped.txt", std::ios::binary) << file;
  Io setup = Io::in_memory("");
  // Has to come before the matings: the copies handed to rlscoe and the roots below use these
  // coefficients.
  inb::inbcoe(setup, n, 0, p.sire, p.dam, p.dvar, p.fcoef);

  std::string plan = "# the plan\n";
  std::string expected;
  for (int k = 0; k < 700; ++k) {
    // Every fiftieth mating pairs an animal with itself.
    const std::int64_t s = n - random.below(800), d = k % 50 == 0 ? s : n - random.below(1500);
    plan += std::to_string(number[s]) + (k % 3 == 0 ? "," : " ") + std::to_string(number[d]) + "\n";
    // Blank lines, like the heading line, add nothing to the expected text.
    if (k % 100 == 0) plan += "\n";
    // The offspring is put in as animal n + 1 of a fresh copy, so p stays as the pass is to
    // receive it.
    inb::testing::CodedPedigree q = p;
    q.sire[n + 1] = s;
    q.dam[n + 1] = d;
    Io io = Io::in_memory("");
    inb::rlscoe(io, n, q.sire, q.dam, q.dvar, q.fcoef);
    const float f = q.fcoef[n + 1];
    const double sa = static_cast<double>(static_cast<float>(std::sqrt(1.0 + static_cast<double>(p.fcoef[s]))));
    const double sb = static_cast<double>(static_cast<float>(std::sqrt(1.0 + static_cast<double>(p.fcoef[d]))));
    // Twice the offspring's inbreeding is the parents' additive relationship, here scaled by their
    // own inbreeding. A non-inbred animal mated with itself has f = 0.5, so r = 1. The roots are
    // rounded to float before the double division because the results are compared as text.
    const float r = static_cast<float>((static_cast<double>(f) + static_cast<double>(f)) / (sa * sb));
    const inb::WriteItem items[] = {number[s], number[d], f, r};
    inb::format_fixed(expected, inb::layouts::mating_record, items);
    expected += "\r\n";
  }
  std::ofstream(dir_ / "plan.txt", std::ios::binary) << plan;

  const inb::testing::CodedPedigree before = p;
  // No limit, no thread at all, then three starts.
  for (const int starts : {-1, 0, 3}) {
    SCOPED_TRACE("thread starts allowed: " + std::to_string(starts));
    inb::parallel::fail_starts_after(starts);
    Io io = Io::in_memory("");
    // Filled with -7 so that a pass counting on zeroed work arrays would show.
    std::vector<std::int64_t> row_list(n + 2, -7), scratch(n + 2, -7);
    inb::MatingFigures figures;
    // Without this, the file of the round before could pass for this round's result.
    fs::remove(dir_ / "mat.txt");
    ASSERT_EQ(inb::mating_pass(io, n, 0, animal, p.sire, p.dam, p.dvar, p.fcoef, name_of(dir_ / "ped.txt"),
                               name_of(dir_ / "plan.txt"), name_of(dir_ / "mat.txt"), row_list, scratch, &figures),
              0)
        << io.diagnostics_text();
    io.place_results();  // as at the end of a run
    EXPECT_EQ(slurp(dir_ / "mat.txt"), expected);
    // Repeated matings count each time.
    EXPECT_EQ(figures.offspring.count, 700);
    EXPECT_EQ(p.sire, before.sire);
    EXPECT_EQ(p.dam, before.dam);
    EXPECT_EQ(p.fcoef, before.fcoef);
    EXPECT_EQ(io.diagnostics_text(), "");
  }
}

}  // namespace
