// The result files' bookkeeping of a run on its own: consent to replace a
// file, given and taken back; results that wait and take their names
// together; what it says when they cannot.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "support/system/platform.hpp"
#include "support/system/run_results.hpp"
#include "testing/scratch_dir.hpp"

namespace fs = std::filesystem;

namespace {

class RunResultsTest : public ::testing::Test {
 protected:
  static void write(const std::string& name, const std::string& text) { std::ofstream(name, std::ios::binary) << text; }
  static std::string read(const std::string& name) {
    std::ifstream f(name, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), {}};
  }
  // A result written whole and closed, as the record layer hands it over.
  static std::unique_ptr<inb::ResultFile> result(const inb::RunResults& results, const std::string& name,
                                                 const std::string& text) {
    int fd = -1;
    auto file = results.create(name, fd);
    EXPECT_GE(fd, 0) << name;
    EXPECT_TRUE(inb::platform::write_all(fd, text.data(), text.size()));
    EXPECT_TRUE(inb::platform::close_fd(fd));
    return file;
  }
  inb::testing::ScratchDir dir_{"inbreed-run-results", true};  // the tests run in it
};

TEST_F(RunResultsTest, AConsentTakenBackReplacesNothing) {
  struct Case {
    const char* what;
    bool forget;
  } cases[] = {{"agreed", false}, {"agreed, then taken back", true}};
  for (const Case& c : cases) {
    write("out.txt", "old\n");
    inb::RunResults results;
    results.agree_to_replace("out.txt");
    if (c.forget) results.forget_agreements();
    auto file = result(results, "out.txt", "new\n");
    const std::string temporary = file->temporary();
    EXPECT_TRUE(results.complete(std::move(file), "out.txt").empty()) << c.what;
    const std::vector<std::string> problems = results.place_all();
    if (!c.forget) {
      EXPECT_TRUE(problems.empty()) << c.what;
      EXPECT_EQ(read("out.txt"), "new\n") << c.what;
      continue;
    }
    ASSERT_EQ(problems.size(), 1u) << c.what;
    EXPECT_EQ(problems[0], "the results for out.txt are kept in " + temporary +
                               ": a file that was not agreed to be overwritten took the name out.txt during the run");
    EXPECT_EQ(read("out.txt"), "old\n") << c.what;
    EXPECT_EQ(read(temporary), "new\n") << c.what;
    fs::remove(temporary);
  }
}

// One name taken holds every result of the run back, each said apart; after
// the run's end a result completed takes its name at once.
TEST_F(RunResultsTest, ResultsTakeTheirNamesTogetherAndLateOnesAtOnce) {
  write("out.txt", "old\n");
  inb::RunResults results;
  auto sorted = result(results, "out.txt.SORT", "sorted\n");
  auto first = result(results, "out.txt", "first\n");
  const std::string sorted_temporary = sorted->temporary(), first_temporary = first->temporary();
  EXPECT_TRUE(results.complete(std::move(sorted), "out.txt.SORT").empty());
  EXPECT_TRUE(results.complete(std::move(first), "out.txt").empty());
  EXPECT_FALSE(fs::exists("out.txt.SORT"));
  const std::vector<std::string> problems = results.place_all();
  ASSERT_EQ(problems.size(), 2u);
  EXPECT_EQ(problems[0], "the results for out.txt.SORT are kept in " + sorted_temporary +
                             ", beside the other results of the run, which could not all take their names");
  EXPECT_EQ(problems[1], "the results for out.txt are kept in " + first_temporary +
                             ": a file that was not agreed to be overwritten took the name out.txt during the run");
  EXPECT_FALSE(fs::exists("out.txt.SORT"));
  EXPECT_EQ(read(sorted_temporary), "sorted\n");
  EXPECT_EQ(read("out.txt"), "old\n");

  EXPECT_TRUE(results.complete(result(results, "late.txt", "late\n"), "late.txt").empty());
  EXPECT_EQ(read("late.txt"), "late\n");
}

}  // namespace
