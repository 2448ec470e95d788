// The relationship pass over the pair file, on small coded pedigrees written
// to a temporary directory: result and scratch file bytes, console lines,
// the state of the arrays afterwards.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "coefficients/inbcoe.hpp"
#include "coefficients/rlscoe.hpp"
#include "driver/relationship_pass.hpp"
#include "support/console/messages.hpp"
#include "support/records/layout.hpp"
#include "support/records/record_io.hpp"
#include "support/system/run_stop.hpp"

namespace {

namespace fs = std::filesystem;
using inb::Io;
using inb::TextField;

fs::path data_dir() {
  if (const char* d = std::getenv("INBREED_DATA_DIR")) return d;
  return fs::path(__FILE__).parent_path() / ".." / ".." / ".." / "shared" / "data";
}

std::optional<std::string> slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void put(const fs::path& p, const std::string& bytes) {
  std::ofstream(p, std::ios::binary) << bytes;
}

TextField name_of(const fs::path& p) {
  TextField t(inb::file_name_length);
  t.assign(p.string());
  return t;
}

// One line of the relationship result file: I20 I20 20X F20.6.
std::string result_line(std::int64_t a, std::int64_t b, const std::string& coefficient) {
  auto right = [](const std::string& s) { return std::string(20 - s.size(), ' ') + s; };
  return right(std::to_string(a)) + right(std::to_string(b)) + std::string(20, ' ') + right(coefficient) + "\r\n";
}

// A record of a birth-order pedigree: its number and the file rows of its
// parents (0 = unknown).  Such a file is coded as it stands: code = row.
struct Row {
  std::int64_t number;
  std::int64_t sire_row;
  std::int64_t dam_row;
};

// A coded pedigree with its inbreeding coefficients, the files of one pass
// and the pass's result.
class RelationshipPass : public ::testing::Test {
 protected:
  void SetUp() override {
    static int serial = 0;
    dir_ = fs::temp_directory_path() /
           ("relationship_pass_" + std::to_string(::getpid()) + "_" + std::to_string(++serial));
    fs::create_directories(dir_);
    pedigree_ = dir_ / "ped.txt";
    pairs_ = dir_ / "pairs.txt";
    scratch_ = dir_ / "inbreeding.txt";
    result_ = dir_ / "relationship.txt";
  }
  void TearDown() override { fs::remove_all(dir_); }

  // The pedigree file and its coding for a birth-order pedigree.
  void birth_order(const std::vector<Row>& rows) {
    std::string file;
    std::vector<std::int64_t> animal{0}, sire{0}, dam{0};
    for (std::size_t r = 0; r < rows.size(); ++r) {
      const Row& row = rows[r];
      auto number_of = [&](std::int64_t parent_row) { return parent_row == 0 ? 0 : rows[parent_row - 1].number; };
      file += std::to_string(row.number) + " " + std::to_string(number_of(row.sire_row)) + " " +
              std::to_string(number_of(row.dam_row)) + "\n";
      animal.push_back(static_cast<std::int64_t>(r + 1));
      sire.push_back(row.sire_row);
      dam.push_back(row.dam_row);
    }
    coded(file, static_cast<std::int32_t>(rows.size()), 0, animal, sire, dam);
  }

  // A pedigree file and its coding given by hand (arrays 0 .. N).
  void coded(const std::string& file, std::int32_t nped, std::int32_t nadd, std::vector<std::int64_t> animal,
             std::vector<std::int64_t> sire, std::vector<std::int64_t> dam) {
    put(pedigree_, file);
    nped_ = nped;
    nadd_ = nadd;
    const std::size_t n = static_cast<std::size_t>(nped + nadd);
    ASSERT_EQ(animal.size(), n + 1);
    // One element beyond the animals: the virtual offspring of a pair.
    animal.push_back(0);
    sire.push_back(0);
    dam.push_back(0);
    animal_ = animal;
    sire_ = sire;
    dam_ = dam;
    dvar_.assign(n + 2, 0.0f);
    fcoef_.assign(n + 2, 0.0f);
    Io io = Io::in_memory("");
    inb::inbcoe(io, static_cast<std::int32_t>(n), 0, sire_, dam_, dvar_, fcoef_);
  }

  // Runs the pass on the pair file given; the work arrays have exactly the N + 1 elements the pass may use.
  std::int32_t run(Io& io, const std::string& pair_file, std::int64_t pairs_per_block = std::int64_t{1} << 20) {
    put(pairs_, pair_file);
    return run_pass(io, pairs_per_block);
  }
  // An existing relationship result file is replaced, as the dialogue's
  // overwrite question allows, when the run's result files take their names
  // (as at the end of a run).
  std::int32_t run_pass(Io& io, std::int64_t pairs_per_block = std::int64_t{1} << 20) {
    io.agree_to_replace(name_of(result_));
    std::vector<TextField> infiles(3, TextField(inb::file_name_length));
    std::vector<TextField> outfiles(4, TextField(inb::file_name_length));
    infiles[1] = name_of(pedigree_);
    infiles[2] = name_of(pairs_);
    outfiles[1] = name_of(scratch_);
    outfiles[2] = name_of(dir_ / "inbreeding.txt.SORT");
    outfiles[3] = name_of(result_);
    const std::size_t n = static_cast<std::size_t>(nped_ + nadd_);
    std::vector<std::int64_t> row_list(n + 1, -7), scratch(n + 1, -7);
    const std::int32_t done = inb::relationship_pass(io, nped_, nadd_, animal_, sire_, dam_, dvar_, fcoef_, infiles,
                                                     outfiles, row_list, scratch, pairs_per_block);
    io.place_results();
    return done;
  }

  // The pass has disconnected the pair file and the scratch file: the output
  // phase can remove the scratch file on channel 21.
  void expect_channels_free(Io& io) {
    EXPECT_NO_THROW({
      io.openfile(12, name_of(pairs_), inb::OpenMode::input);
      io.closefile(12);
      io.openfile(21, name_of(scratch_));
      io.closefile(21, inb::Disposition::remove);
    });
  }

  // What the pass leaves: the inputs, the relationship result file when it
  // was written, and nothing else (the scratch file of positions is gone).
  void expect_left(bool result_written, const std::string& context = "") {
    std::set<fs::path> left, want{pedigree_, pairs_};
    if (result_written) want.insert(result_);
    for (const auto& e : fs::directory_iterator(dir_)) left.insert(e.path());
    EXPECT_EQ(left, want) << context;
  }

  fs::path dir_, pedigree_, pairs_, scratch_, result_;
  std::int32_t nped_ = 0, nadd_ = 0;
  std::vector<std::int64_t> animal_, sire_, dam_;
  std::vector<float> dvar_, fcoef_;
};

// Animals 101, 102 and 203 are base animals, 201 their offspring of 101 x 102,
// 202 of 101 alone; the file is not in order of animal number.
const std::vector<Row> five_animals = {{203, 0, 0}, {102, 0, 0}, {101, 0, 0}, {201, 3, 2}, {202, 3, 0}};

TEST_F(RelationshipPass, EveryFirstListAnimalWithEverySecondInFileOrder) {
  birth_order(five_animals);
  Io io = Io::in_memory("");
  ASSERT_EQ(run(io, "2 3\n101\n102\n201\n202\n203\n"), 0);
  EXPECT_EQ(slurp(result_), result_line(101, 201, "0.500000") + result_line(101, 202, "0.500000") +
                                result_line(101, 203, "0.000000") + result_line(102, 201, "0.500000") +
                                result_line(102, 202, "0.000000") + result_line(102, 203, "0.000000"));
  // Each number's file row (nadd = 0), in pair-file order.
  expect_left(true);
  EXPECT_EQ(io.console_text(), "");
  EXPECT_EQ(io.exit_status(), inb::exit_ok);
}

// 1 x 2 -> 3, 4 (full sibs); 5 = 3 x 4 (inbred, F = 0.25); 6 = 1 x ?
// (half sib of 3 and 4); 7 = 3 x ? (grandchild of 1 and 2); 8 unrelated.
const std::vector<Row> relatives = {{1, 0, 0}, {2, 0, 0}, {3, 1, 2}, {4, 1, 2},
                                    {5, 3, 4}, {6, 1, 0}, {7, 3, 0}, {8, 0, 0}};

TEST_F(RelationshipPass, KnownCoefficientsInEitherOrder) {
  struct Case {
    std::int64_t a, b;
    const char* coefficient;
  } cases[] = {
      {1, 1, "1.000000"}, {5, 5, "1.000000"},                       // the same animal, also inbred
      {1, 3, "0.500000"}, {3, 4, "0.500000"}, {4, 5, "0.670820"},  // parent-offspring, full sibs, inbred offspring
      {3, 6, "0.250000"}, {1, 7, "0.250000"},                       // half sibs, grandparent
      {1, 8, "0.000000"}, {1, 2, "0.000000"}, {6, 2, "0.000000"},  // no common ancestor
  };
  birth_order(relatives);
  for (const Case& c : cases) {
    for (const auto& [a, b] : {std::pair{c.a, c.b}, std::pair{c.b, c.a}}) {
      Io io = Io::in_memory("");
      ASSERT_EQ(run(io, "1 1\n" + std::to_string(a) + "\n" + std::to_string(b) + "\n"), 0);
      EXPECT_EQ(slurp(result_), result_line(a, b, c.coefficient)) << a << " with " << b;
    }
  }
}

TEST_F(RelationshipPass, TextbookPedigree) {
  const auto file = slurp(data_dir() / "known" / "textbook-6.ped");
  ASSERT_TRUE(file) << "pedigree data not found under " << data_dir();
  // 1 2 base; 3 = 1 x 2; 4 = 1 x ?; 5 = 4 x 3; 6 = 5 x 2 (numbers = rows).
  coded(*file, 6, 0, {0, 1, 2, 3, 4, 5, 6}, {0, 0, 0, 1, 1, 4, 5}, {0, 0, 0, 2, 0, 3, 2});
  Io io = Io::in_memory("");
  ASSERT_EQ(run(io, "2 2\n5\n6\n6\n5\n"), 0);
  EXPECT_EQ(slurp(result_), result_line(5, 6, "0.611111") + result_line(5, 5, "1.000000") +
                                result_line(6, 6, "1.000000") + result_line(6, 5, "0.611111"));
  // The virtual offspring of the last pair, (6, 5): a(5,6) / 2 = 11/32.
  EXPECT_EQ(sire_[7], 6);
  EXPECT_EQ(dam_[7], 5);
  EXPECT_EQ(fcoef_[7], 0.34375f);
  EXPECT_EQ(dvar_[7], 0.4375f);
}

// A pedigree of overlapping generations with many unknown parents: every
// pair's line is the one that the virtual offspring of the pair in the whole
// pedigree gives.  The lists are shaped so that the pairs fill one sweep,
// then several, the last of a first-list animal part full, and the
// first-list animals are more than the threads take at a time, and both
// lists long enough to go through the sweeps in an order of their own; the
// pairs go in one block, then in blocks of a few first-list animals.
TEST_F(RelationshipPass, PairsAsTheWholePedigreeGivesThem) {
  constexpr std::int64_t n = 3000;
  std::vector<Row> rows;
  std::uint64_t seed = 12345;
  auto next = [&seed](std::int64_t below) {
    seed = seed * 6364136223846793005u + 1442695040888963407u;
    return static_cast<std::int64_t>((seed >> 33) % static_cast<std::uint64_t>(below));
  };
  for (std::int64_t r = 1; r <= n; ++r) {
    const std::int64_t window = std::min<std::int64_t>(r - 1, 400);
    auto parent = [&] { return window == 0 || next(10) < 2 ? 0 : r - 1 - next(window); };
    rows.push_back({100000 + (r * 7919) % n, parent(), parent()});
  }
  birth_order(rows);
  for (const auto& [first, second] : {std::pair{12, 9}, std::pair{70, 37}, std::pair{3, 100}, std::pair{121, 125}}) {
    SCOPED_TRACE(std::to_string(first) + " x " + std::to_string(second) + " pairs");
    std::vector<std::int64_t> listed;
    std::string pair_file = std::to_string(first) + " " + std::to_string(second) + "\n";
    for (int k = 0; k < first + second; ++k) {
      listed.push_back(n - next(600));
      pair_file += std::to_string(rows[listed.back() - 1].number) + "\n";
    }
    std::string expected;
    for (int a = 0; a < first; ++a) {
      for (int b = first; b < first + second; ++b) {
        const std::int64_t ca = listed[a], cb = listed[b];
        sire_[n + 1] = ca;
        dam_[n + 1] = cb;
        Io io = Io::in_memory("");
        inb::rlscoe(io, n, sire_, dam_, dvar_, fcoef_);
        const double f = static_cast<double>(fcoef_[n + 1]);
        const float sa = static_cast<float>(std::sqrt(1.0 + static_cast<double>(fcoef_[ca])));
        const float sb = static_cast<float>(std::sqrt(1.0 + static_cast<double>(fcoef_[cb])));
        const float r = static_cast<float>((f + f) / (static_cast<double>(sa) * static_cast<double>(sb)));
        const inb::WriteItem items[] = {rows[ca - 1].number, rows[cb - 1].number, r};
        inb::format_fixed(expected, inb::layouts::relationship_record, items);
        expected += "\r\n";
      }
    }
    for (const std::int64_t per_block : {std::int64_t{1} << 20, std::int64_t{3} * second}) {
      SCOPED_TRACE("blocks of " + std::to_string(per_block) + " pairs");
      Io io = Io::in_memory("");
      ASSERT_EQ(run(io, pair_file, per_block), 0);
      EXPECT_EQ(slurp(result_), expected);
      EXPECT_EQ(sire_[n + 1], listed[static_cast<std::size_t>(first - 1)]);
    }
  }
}

TEST_F(RelationshipPass, EmptyListsGiveAnEmptyResultFile) {
  struct Case {
    const char* pair_file;
  } cases[] = {
      {"3 0\n101\n202\n203\n"},  // no second list
      {"0 2\n201\n102\n"},        // no first list: the second is still checked
      {"-4 2\n201\n102\n"},       // a negative count counts as 0
      {"2 /\n101\n202\n"},        // a count cut off by a slash reads 0
      {"0 0\n"},
  };
  birth_order(five_animals);
  for (const Case& c : cases) {
    fs::remove(result_);
    fs::remove(scratch_);
    Io io = Io::in_memory("");
    ASSERT_EQ(run(io, c.pair_file), 0) << c.pair_file;
    EXPECT_EQ(slurp(result_), "") << c.pair_file;
    expect_left(true, c.pair_file);
  }
}

TEST_F(RelationshipPass, ExtraValuesOnANumberLineAreIgnored) {
  birth_order(five_animals);
  Io io = Io::in_memory("");
  ASSERT_EQ(run(io, "1 2 9 9\n101 102 103\n201,7 x\n203 / 5\n"), 0);
  EXPECT_EQ(slurp(result_), result_line(101, 201, "0.500000") + result_line(101, 203, "0.000000"));
  expect_left(true);
}

TEST_F(RelationshipPass, PairFileIsReadOnceWhateverTheFirstCount) {
  birth_order(five_animals);
  Io io = Io::in_memory("");
  ASSERT_EQ(run(io, "3 1\n101\n102\n203\n2x1\n"), 0);
  EXPECT_EQ(slurp(result_), result_line(101, 201, "0.500000") + result_line(102, 201, "0.500000") +
                                result_line(203, 201, "0.000000"));
  // The malformed 2x1 is warned about once, not once per first-list animal.
  const std::string& d = io.diagnostics_text();
  EXPECT_EQ(std::count(d.begin(), d.end(), '\n'), 1) << d;
  EXPECT_EQ(io.exit_status(), inb::exit_warning);
}

// Option 2 pedigree: 900 is a parent only, added as code 1.  The file lists
// 30 before its parents 10 and 20, so codes and rows differ:
//   row 1: 30 10 20   code 4   position 2
//   row 2: 10 900 0   code 2   position 3
//   row 3: 20 900 0   code 3   position 4
//   row 4: 40 30 0    code 5   position 5
class RenumberedPedigree : public RelationshipPass {
 protected:
  void SetUp() override {
    RelationshipPass::SetUp();
    coded("30 10 20\n10 900 0\n20 900 0\n40 30 0\n", 4, 1, {0, 900, 3, 4, 2, 5}, {0, 0, 1, 1, 2, 4},
          {0, 0, 0, 0, 3, 0});
    code_order_ = animal_;
  }
  std::vector<std::int64_t> code_order_;
};

TEST_F(RenumberedPedigree, PositionsTurnIntoCodesAndAnimalStaysInCodeOrder) {
  Io io = Io::in_memory("");
  ASSERT_EQ(run(io, "2 3\n10\n40\n20\n30\n40\n"), 0);
  // 10 and 20 are half sibs through 900, so 30 is inbred (F = 1/8):
  // a(10,30) = 5/8, a(10,40) = a(20,40) = 5/16, a(30,40) = 9/16.
  EXPECT_EQ(slurp(result_), result_line(10, 20, "0.250000") + result_line(10, 30, "0.589256") +
                                result_line(10, 40, "0.312500") + result_line(40, 20, "0.312500") +
                                result_line(40, 30, "0.530330") + result_line(40, 40, "1.000000"));
  expect_left(true);
  EXPECT_EQ(animal_, code_order_);
}

TEST_F(RenumberedPedigree, NumberThatIsNoAnimalAbandonsThePass) {
  const std::string report = std::string(inb::msg::pair_not_found1) + std::string(inb::msg::pair_not_found2) +
                             "\r\n" + std::string(inb::msg::row_of_animal);
  struct Case {
    const char* pair_file;
    const char* ordinal;  // I10
  } cases[] = {
      {"1 2\n10\n20\n900\n", "         3"},  // an added parent
      {"2 1\n10\n,5\n30\n", "         2"},     // a null number reads 0
      {"0 2\n30\n7\n", "         2"},          // the second list is checked without a first
      {"1 0\n0\n", "         1"},
  };
  for (const Case& c : cases) {
    Io io = Io::in_memory("");
    ASSERT_EQ(run(io, c.pair_file), 1) << c.pair_file;
    EXPECT_EQ(io.console_text(), report + c.ordinal + "\r\n \r\n" + std::string(inb::msg::pair_abandoned) + "\r\n")
        << c.pair_file;
    EXPECT_FALSE(fs::exists(result_)) << c.pair_file;
    expect_left(false, c.pair_file);
    EXPECT_EQ(animal_, code_order_);
    expect_channels_free(io);
  }
}

TEST_F(RelationshipPass, ResultOrScratchFileThatCannotBeWrittenAbandonsThePass) {
  birth_order(five_animals);
  const fs::path missing = dir_ / "no such directory" / "file.txt";
  for (fs::path* file : {&scratch_, &result_}) {
    const fs::path kept = *file;
    *file = missing;
    Io io = Io::in_memory("");
    EXPECT_EQ(run(io, "1 1\n101\n201\n"), 1);
    EXPECT_EQ(io.console_text(), "");
    EXPECT_NE(io.diagnostics_text(), "");
    EXPECT_EQ(io.exit_status(), inb::exit_file_or_storage);
    *file = kept;
    EXPECT_FALSE(fs::exists(result_));
    expect_channels_free(io);
  }
}

// A pair file that cannot be read to the end of its numbers costs only the
// pass: it returns, the old relationship result file stays, the scratch file
// is gone, and the status is the failure's.
TEST_F(RelationshipPass, PairFileThatFailsAbandonsOnlyThePass) {
  struct Case {
    const char* what;
    std::string pair_file;  // empty: no pair file at all
    int status;
  } cases[] = {
      {"one line too few", "2 2\n101\n102\n201\n", inb::exit_fatal_read},
      {"only the counts", "2 2\n", inb::exit_fatal_read},
      {"a counts line cut short", "2", inb::exit_fatal_read},
      {"empty", " ", inb::exit_fatal_read},
      // nine before it in the run (read from the console here)
      {"the tenth out-of-range count", "99999999999 1\n101\n201\n", inb::exit_fatal_read},
      {"cannot be opened", "", inb::exit_file_or_storage},
  };
  birth_order(five_animals);
  const std::vector<std::int64_t> code_order = animal_;
  for (const Case& c : cases) {
    put(result_, "old relationships\n");
    const bool tenth = std::string(c.what).find("tenth") != std::string::npos;
    std::string console;
    for (int k = 0; tenth && k < 9; ++k) console += "99999999999\n";
    Io io = Io::in_memory(console);
    for (int k = 0; tenth && k < 9; ++k) {
      std::int32_t value = 0;
      io.readfree(inb::console_in, {&value});
    }
    if (c.pair_file.empty()) {
      const fs::path kept = pairs_;
      pairs_ = dir_ / "no such pair file";
      EXPECT_EQ(run_pass(io), 1) << c.what;
      pairs_ = kept;
    } else {
      EXPECT_EQ(run(io, c.pair_file), 1) << c.what;
    }
    EXPECT_EQ(io.exit_status(), c.status) << c.what;
    EXPECT_NE(io.diagnostics_text().find("the relationship pass is abandoned"), std::string::npos) << c.what;
    EXPECT_EQ(io.console_text(), "") << c.what;
    EXPECT_EQ(slurp(result_), "old relationships\n") << c.what;
    EXPECT_EQ(animal_, code_order) << c.what;
    if (!c.pair_file.empty()) {
      expect_left(true, c.what);
      expect_channels_free(io);
    }
    fs::remove(pairs_);
  }
}

}  // namespace
