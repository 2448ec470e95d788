// The pedigree preparation through insort itself, as the run driver calls
// it: what the arrays hold afterwards, and every report byte for byte.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <unistd.h>

#include "coefficients/inbcoe.hpp"
#include "driver/insort.hpp"
#include "support/console/messages.hpp"
#include "support/system/run_stop.hpp"
#include "testing/coded_pedigree.hpp"

namespace {

using inb::Io;
using std::int64_t;
namespace msg = inb::msg;

// One row of a pedigree file. A parent of 0 is unknown. A negative number is accepted as a parent
// but is reported when it stands as the animal.
struct Record {
  int64_t animal, sire, dam;
};

// --- expected console bytes ---------------------------------------------------

const std::string sep = " \r\n";

// Joins the parts without separators and ends the line with CR LF, so any blanks must be in the
// parts themselves.
std::string line(std::initializer_list<std::string_view> parts) {
  std::string s;
  for (std::string_view p : parts) s += p;
  return s + "\r\n";
}

// Iw: right-aligned, w asterisks when it does not fit.
std::string iw(int64_t v, std::size_t w) {
  // The minus sign counts towards the width. A number of 19 digits in width 18 comes out as 18
  // asterisks, while 7 in width 10 gets nine blanks before it.
  const std::string d = std::to_string(v);
  return d.size() > w ? std::string(w, '*') : std::string(w - d.size(), ' ') + d;
}

// Here the row is printed 18 wide, against 10 in the other reports.
std::string own_parent(int64_t row, int64_t number) {
  return sep + line({msg::own_parent}) + sep + line({msg::row_of_animal, iw(row, 18)}) +
         line({msg::animal_and_parent, iw(number, 18)}) + sep;
}
// Names only the row; the offending number itself is not printed.
std::string not_positive(int64_t row) {
  return sep + line({msg::not_positive}) + sep + line({msg::row_of_animal, iw(row, 10)}) + sep;
}
// The rows are expected in ascending order even if the sort met them the other way round: for
// number 4 on rows 2, 4 and 6 it is 2 and then 6.
std::string duplicate(int64_t number, int64_t first_row, int64_t second_row) {
  return sep + line({msg::duplicate_head, iw(number, 18), msg::duplicate_tail}) + sep +
         line({msg::row_of_animal, iw(first_row, 10)}) + line({msg::row_blank, iw(second_row, 10)}) + sep;
}
// The row is that of the file, not the position among the codes, which added parents shift.
std::string loop(int64_t row, const inb::Message& what) {
  return sep + line({msg::loop_row_head, iw(row, 10), msg::loop_row_tail, what}) + sep;
}
// The last line holds the sum that broke the limit: 3 animals of the file and 2 added parents make
// 5, over a maximum of 4.
std::string limit(int64_t nadd, int64_t nped) {
  return sep + line({msg::over_limit}) + line({msg::raise_limit_added}) + sep +
         line({msg::added_common, iw(nadd, 10)}) + line({msg::animals_of_file, iw(nped, 10)}) +
         line({msg::all_animals, iw(nped + nadd, 10)}) + sep;
}
// Expected with parentopt 2 even when nothing was added, then with a count of 0; parentopt 1 never
// gives it.
std::string count_line(int64_t nadd) { return sep + line({msg::added_count, iw(nadd, 10)}) + sep; }
const std::string notice = sep + line({msg::renumber_notice1, msg::renumber_notice2}) + sep;

// --- the run driver's part ------------------------------------------------

struct Outcome {
  // No stop is expected to carry -1, so a normal return and a reported error can't be confused.
  int status = -1;  // -1: returned normally; otherwise the status of the stop
  std::string console;
  // Set by the first pass and read by the second, both to size its arrays and as an argument to
  // insort.
  std::int32_t nadd = 0;
  std::vector<int64_t> animal, sire, dam;  // 1-based, as far as insort filled them
};

// The pedigree loaded into arrays of nped + 2 elements, insort mode 1, and,
// when parents are to be added and `second_pass`, arrays of nped + nadd + 2
// elements, the pedigree loaded again and mode 2.
Outcome prepare(const std::vector<Record>& records, std::int32_t parentopt, std::int32_t maxanimals = 20000000,
                bool second_pass = true) {
  const auto nped = static_cast<std::int32_t>(records.size());
  Io io = Io::in_memory("");
  Outcome out;
  std::vector<inb::TextField> infiles(3, inb::TextField(inb::file_name_length));
  std::vector<inb::TextField> outfiles(4, inb::TextField(inb::file_name_length));
  // Each pass starts from a fresh load in file order, because the first one leaves the animal
  // numbers sorted while the parents keep their rows.
  auto pass = [&](std::int32_t mode) {
    // In mode 1 nadd is still 0. With 7 records and 4 added parents the first pass gets 9 elements
    // and the second 13. Element 0 and the last one are not loaded.
    const std::size_t n = static_cast<std::size_t>(nped) + static_cast<std::size_t>(out.nadd) + 2;
    out.animal.assign(n, 0);
    out.sire.assign(n, 0);
    out.dam.assign(n, 0);
    std::vector<float> dvar(n, 0.0f), fcoef(n, 0.0f);
    for (std::size_t r = 0; r < records.size(); ++r) {
      out.animal[r + 1] = records[r].animal;
      out.sire[r + 1] = records[r].sire;
      out.dam[r + 1] = records[r].dam;
    }
    // insort takes out.nadd by reference and changes it in mode 1. Errors in the pedigree arrive
    // as a RunStop rather than as a nonzero result.
    EXPECT_EQ(inb::insort(io, mode, nped, out.nadd, out.animal, out.sire, out.dam, parentopt, maxanimals, dvar,
                          fcoef, infiles, outfiles),
              0);
  };
  try {
    pass(1);
    // With no parent to add, mode 1 has already coded the pedigree and written its count line, so
    // a second pass is run only for nadd above 0.
    if (parentopt == 2 && out.nadd > 0 && second_pass) pass(2);
  } catch (const inb::RunStop& stop) {
    out.status = stop.status;
  }
  // Read after the catch, so that the report of a stopped run is kept as well.
  out.console = io.console_text();
  return out;
}

// Drops the unused element 0. The vector needs at least n + 1 elements; n = 0 gives an empty
// result.
std::vector<int64_t> first(const std::vector<int64_t>& v, std::size_t n) { return {v.begin() + 1, v.begin() + 1 + n}; }

// --- arrays after the preparation ------------------------------------------

struct StageCase {
  // In the expected animal array, codes 1 to nadd hold the numbers of the added parents, and later
  // codes hold nadd plus the file row. With nadd = 4, code 5 holding 5 therefore means row 1, not
  // animal number 5.
  const char* name;
  std::vector<Record> records;
  std::int32_t parentopt;
  std::int32_t maxanimals;
  std::int32_t nadd;
  std::vector<int64_t> animal, sire, dam;  // codes 1 .. nped + nadd
  std::string console;
};

TEST(Insort, CodedPedigree) {
  // 99 is unlisted and occurs once, so it is not added under either option and row 4 gets sire
  // code 0.
  const std::vector<Record> in_order = {{10, 0, 0}, {20, 0, 0}, {30, 10, 20}, {40, 99, 30}};
  // Unlisted 7 (sire of two), 5 (dam of one, sire of another), -3 (dam and
  // sire), 8 (sire and dam of one record); 9 occurs once; 30 is an animal
  // and the sire of two.
  const std::vector<Record> common = {{30, 7, 0}, {10, 7, 5},   {20, 5, -3}, {40, -3, 9},
                                      {50, 8, 8}, {60, 30, 20}, {70, 30, 0}};
  // Only 7 is added and gets code 1. Row 1 needs its sire from row 2 first, so the rows are coded
  // 3, 2, 1, and animal holds 7, 4, 3, 2. The total of 4 equals the limit given.
  const std::vector<Record> before_sire = {{1, 2, 7}, {2, 7, 0}, {3, 7, 0}};
  // Each sire stands one row below its offspring, so the codes run backwards through the file:
  // code 1 is row 5, and each later code has the one before it as sire.
  const std::vector<Record> youngest_first = {{5, 4, 0}, {4, 3, 0}, {3, 2, 0}, {2, 1, 0}, {1, 0, 0}};
  const StageCase cases[] = {
      {"in_birth_order_option1", in_order, 1, 20000000, 0, {1, 2, 3, 4}, {0, 0, 1, 0}, {0, 0, 2, 3}, ""},
      {"in_birth_order_option2", in_order, 2, 20000000, 0, {1, 2, 3, 4}, {0, 0, 1, 0}, {0, 0, 2, 3}, count_line(0)},
      {"common_parents_option1", common, 1, 20000000, 0, {1, 2, 3, 4, 5, 6, 7}, {0, 0, 0, 0, 0, 1, 1},
       {0, 0, 0, 0, 0, 3, 0}, ""},
      {"common_parents_option2",
       common,
       2,
       20000000,
       4,
       {-3, 5, 7, 8, 5, 6, 7, 8, 9, 10, 11},
       {0, 0, 0, 0, 3, 3, 2, 1, 4, 5, 5},
       {0, 0, 0, 0, 0, 2, 1, 0, 4, 7, 0},
       count_line(4)},
      // Exactly maxanimals animals pass the limit.
      {"listed_before_its_sire", before_sire, 2, 4, 1, {7, 4, 3, 2}, {0, 1, 1, 3}, {0, 0, 0, 1},
       count_line(1) + notice},
      {"youngest_first", youngest_first, 1, 20000000, 0, {5, 4, 3, 2, 1}, {0, 1, 2, 3, 4}, {0, 0, 0, 0, 0}, notice},
      {"no_records_option1", {}, 1, 20000000, 0, {}, {}, {}, ""},
      {"no_records_option2", {}, 2, 20000000, 0, {}, {}, {}, count_line(0)},
  };
  for (const StageCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome out = prepare(c.records, c.parentopt, c.maxanimals);
    // A stop leaves the arrays unfinished, so the comparisons below would mean nothing; the
    // console text then shows which report came.
    ASSERT_EQ(out.status, -1) << out.console;
    EXPECT_EQ(out.nadd, c.nadd);
    const std::size_t nt = c.records.size() + static_cast<std::size_t>(c.nadd);
    EXPECT_EQ(first(out.animal, nt), c.animal);
    EXPECT_EQ(first(out.sire, nt), c.sire);
    EXPECT_EQ(first(out.dam, nt), c.dam);
    EXPECT_EQ(out.console, c.console);
  }
}

// The state between the passes: 7, 5 and -3 occur twice each and are counted, 9 only once. The
// animal numbers are sorted, but sire and dam still hold file numbers in file order, so equal
// positions no longer belong to one record. The count line is not written yet.
TEST(Insort, FirstPassReturnsEarlyWhenParentsAreToBeAdded) {
  const std::vector<Record> records = {{30, 7, 0}, {10, 7, 5}, {20, 5, -3}, {40, -3, 9}};
  const Outcome out = prepare(records, 2, 20000000, false);
  ASSERT_EQ(out.status, -1);
  EXPECT_EQ(out.nadd, 3);
  EXPECT_EQ(first(out.animal, 4), (std::vector<int64_t>{10, 20, 30, 40}));
  EXPECT_EQ(first(out.sire, 4), (std::vector<int64_t>{7, 7, 5, -3}));
  EXPECT_EQ(first(out.dam, 4), (std::vector<int64_t>{0, 5, -3, 9}));
  EXPECT_EQ(out.console, "");
}

// --- reports ------------------------------------------------------------------

struct ReportCase {
  // A case whose run must stop, with the whole console text expected, including lines written
  // before the error was found.
  const char* name;
  std::vector<Record> records;
  std::int32_t parentopt;
  std::int32_t maxanimals;
  std::string console;
};

// Numbers 10 to 6000 in steps of 10. Row 3 repeats the 20 of row 2, and row 500, animal 5000, is
// its own sire. The duplicate comes far earlier in the file, so reporting row 500 shows that own
// parents are looked for first.
std::vector<Record> self_parent_after_duplicate() {
  std::vector<Record> r;
  for (int64_t i = 1; i <= 600; ++i) r.push_back({10 * i, 0, 0});
  r[2].animal = 20;  // rows 2 and 3
  r[499].sire = 5000;
  return r;
}

// The cases also fix the order of the checks: own parent, then numbers not positive, then
// duplicates. Animal 0 with sire 0 thus counts as its own parent. Loops are found only after the
// count line and the renumbering notice are out, whereas passing the limit stops the run before
// either. In that case 7 and 8 occur twice each, 8 within a single record.
TEST(Insort, Reports) {
  constexpr int64_t big = 1000000000000000000;  // 19 digits: no room in I18
  const ReportCase cases[] = {
      {"own_sire", {{1, 0, 0}, {2, 2, 0}}, 1, 20000000, own_parent(2, 2)},
      {"own_dam", {{1, 0, 0}, {2, 0, 0}, {3, 1, 3}}, 1, 20000000, own_parent(3, 3)},
      {"zero_with_sire_zero", {{5, 0, 0}, {0, 0, 0}}, 2, 20000000, own_parent(2, 0)},
      {"own_parent_19_digits", {{big, 0, big}}, 1, 20000000, own_parent(1, big)},
      {"own_parent_before_duplicate", self_parent_after_duplicate(), 1, 20000000, own_parent(500, 5000)},
      {"single_negative", {{-4, 0, 0}}, 1, 20000000, not_positive(1)},
      // -7 twice: the sort leaves row 4 first.
      {"smallest_not_positive", {{5, 0, 0}, {-7, 0, 0}, {3, 0, 0}, {-7, 0, 0}}, 1, 20000000, not_positive(4)},
      {"not_positive_before_duplicate", {{3, 0, 0}, {3, 0, 0}, {0, 3, 3}}, 1, 20000000, not_positive(3)},
      // 4 at rows 2, 4, 6: the sort leaves rows 6 and 2 first.
      {"three_times",
       {{9, 0, 0}, {4, 0, 0}, {7, 0, 0}, {4, 0, 0}, {9, 0, 0}, {4, 0, 0}},
       2,
       20000000,
       duplicate(4, 2, 6)},
      {"duplicate_19_digits", {{big, 0, 0}, {1, 0, 0}, {big, 0, 0}}, 1, 20000000, duplicate(big, 1, 3)},
      // A loop is reported at the first file row on it.
      {"sire_loop", {{5, 0, 0}, {1, 2, 0}, {2, 1, 0}}, 1, 20000000, notice + loop(2, msg::sire_loop)},
      {"dam_loop", {{5, 0, 0}, {1, 0, 2}, {2, 0, 1}}, 1, 20000000, notice + loop(2, msg::dam_loop)},
      {"mixed_loop", {{5, 0, 0}, {1, 2, 0}, {2, 0, 1}}, 1, 20000000, notice + loop(2, msg::mixed_loop)},
      // Rows 1 and 2 on a sire loop (positions 2 and 3 after one added parent).
      {"sire_loop_after_added_parent",
       {{1, 2, 8}, {2, 1, 8}},
       2,
       20000000,
       count_line(1) + notice + loop(1, msg::sire_loop)},
      {"over_the_limit", {{1, 7, 0}, {2, 7, 0}, {3, 8, 8}}, 2, 4, limit(2, 3)},
  };
  for (const ReportCase& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome out = prepare(c.records, c.parentopt, c.maxanimals);
    // A run that returns normally leaves -1 here and fails, even if its console text should match.
    EXPECT_EQ(out.status, inb::exit_reported);
    EXPECT_EQ(out.console, c.console);
  }
}

// --- a public herd-book pedigree with errors ------------------------------

std::vector<Record> read_records(const std::string& name) {
  // A file that can't be opened gives no records instead of an error, so the callers check the
  // count.
  std::ifstream file(inb::testing::data_dir() + "/real/" + name);
  std::vector<Record> records;
  // Reads three integers at a time regardless of line ends, and stops at the end of the file or at
  // the first field that is no integer.
  for (Record r; file >> r.animal >> r.sire >> r.dam;) records.push_back(r);
  return records;
}

// Every parent code leads back to the parent number of the file (0 for a
// number that is not resolved), and parents come first.
void expect_codes_lead_to_the_file(const Outcome& out, const std::vector<Record>& records, int parentopt) {
  // Codes up to nadd are added parents, the rest are records of the file.
  const auto nadd = out.nadd;
  const auto nt = static_cast<int64_t>(records.size()) + nadd;
  std::set<int64_t> numbers, rows;
  for (const Record& r : records) numbers.insert(r.animal);
  // An added parent has its number in animal directly. For a record, taking off nadd gives the row
  // and one more the index: with nadd = 1, an animal value of 4 is row 3, records[2].
  auto number_of = [&](int64_t code) {
    return code == 0 ? 0 : code <= nadd ? out.animal[code] : records[out.animal[code] - nadd - 1].animal;
  };
  std::set<int64_t> added(out.animal.begin() + 1, out.animal.begin() + 1 + nadd);
  // A parent neither listed nor added must have been coded 0, so its number is expected back as 0.
  auto resolved = [&](int64_t parent) { return numbers.count(parent) || added.count(parent) ? parent : 0; };
  // Added parents are skipped, since they have no record to compare with.
  for (int64_t c = nadd + 1; c <= nt; ++c) {
    const Record& r = records[out.animal[c] - nadd - 1];
    rows.insert(out.animal[c]);
    // Strictly less also rules out an animal as its own parent; the unknown parent 0 passes, as c
    // is at least 1.
    ASSERT_LT(out.sire[c], c);
    ASSERT_LT(out.dam[c], c);
    ASSERT_EQ(number_of(out.sire[c]), resolved(r.sire)) << "code " << c;
    ASSERT_EQ(number_of(out.dam[c]), resolved(r.dam)) << "code " << c;
  }
  // The set drops repeats, so this size means that every record got exactly one code.
  EXPECT_EQ(static_cast<int64_t>(rows.size()), nt - nadd);
  // Holds for the one pedigree this is used with, where a single unlisted number qualifies as an
  // added parent.
  EXPECT_EQ(nadd, parentopt == 2 ? 1 : 0);
}

TEST(Insort, PublicPedigreeWithErrors) {
  // Not const, because an error is mended in place between the two rounds.
  std::vector<Record> records = read_records("PedigWithErrors.ped");
  ASSERT_EQ(records.size(), 10863u);
  for (int parentopt : {1, 2}) {
    const Outcome out = prepare(records, parentopt);
    EXPECT_EQ(out.status, inb::exit_reported);
    // The same text for both options: the own parent is found before any count line is written.
    EXPECT_EQ(out.console, own_parent(1149, 276000811476506));
  }
  // Its own dam mended, the dam-line loop of rows 890, 6209, 4764, 4584
  // remains: reported at its first row, with the dam text.
  records[1148].dam = 0;
  for (int parentopt : {1, 2}) {
    const Outcome out = prepare(records, parentopt);
    EXPECT_EQ(out.status, inb::exit_reported);
    // The loop is found after the parents are added, so the count line stays in front with option
    // 2. Row 890 is the lowest of the four on the loop.
    EXPECT_EQ(out.console, (parentopt == 2 ? count_line(1) : "") + notice + loop(890, msg::dam_loop));
  }
  // The loop broken as well: the file is coded.
  const std::vector<Record> mended = read_records("PedigWithErrors-fixed.ped");
  ASSERT_EQ(mended.size(), 10863u);
  for (int parentopt : {1, 2}) {
    SCOPED_TRACE(parentopt);
    const Outcome out = prepare(mended, parentopt);
    ASSERT_EQ(out.status, -1) << out.console;
    EXPECT_EQ(out.console, (parentopt == 2 ? count_line(1) : "") + notice);
    expect_codes_lead_to_the_file(out, mended, parentopt);
  }
}

// --- the relationship pass ---------------------------------------------------

// The textbook pedigree listed youngest first, prepared, its inbreeding
// computed, then mode 3 over a pair file: the pass finds the animals through
// the codes that the preparation gave and gets its work arrays from insort.
TEST(Insort, RelationshipPassAfterThePreparation) {
  namespace fs = std::filesystem;
  // The process number keeps test processes running side by side apart. The destructor clears the
  // directory also when an ASSERT leaves the test early.
  struct TempDir {
    fs::path path = fs::temp_directory_path() / ("insort_mode3_" + std::to_string(::getpid()));
    TempDir() { fs::create_directories(path); }
    ~TempDir() { fs::remove_all(path); }
  } temp;
  const fs::path& dir = temp.path;
  auto name = [&](const char* file) {
    inb::TextField t(inb::file_name_length);
    t.assign((dir / file).string());
    return t;
  };
  const std::vector<Record> records = {{6, 5, 2}, {5, 4, 3}, {4, 1, 0}, {3, 1, 2}, {2, 0, 0}, {1, 0, 0}};
  {
    // The inner block closes the pedigree file before insort runs, so everything is on disk by
    // then.
    std::ofstream ped(dir / "ped.txt", std::ios::binary);
    for (const Record& r : records) ped << r.animal << ' ' << r.sire << ' ' << r.dam << '\n';
    // Two animals for the first column and two for the second: 5 and 1, each paired with 6 and 3
    // in that order.
    std::ofstream(dir / "pairs.txt", std::ios::binary) << "2 2\n5\n1\n6\n3\n";
  }
  std::vector<inb::TextField> infiles(3, inb::TextField(inb::file_name_length));
  std::vector<inb::TextField> outfiles(4, inb::TextField(inb::file_name_length));
  // Element 0 of both name lists stays unset; the names in use start at 1.
  infiles[1] = name("ped.txt");
  infiles[2] = name("pairs.txt");
  outfiles[1] = name("inbreeding.txt");
  outfiles[2] = name("inbreeding.txt.SORT");
  outfiles[3] = name("relationship.txt");

  const std::int32_t nped = 6;
  std::vector<int64_t> animal(nped + 2, 0), sire(nped + 2, 0), dam(nped + 2, 0);
  std::vector<float> dvar(nped + 2, 0.0f), fcoef(nped + 2, 0.0f);
  for (std::size_t r = 0; r < records.size(); ++r) {
    animal[r + 1] = records[r].animal;
    sire[r + 1] = records[r].sire;
    dam[r + 1] = records[r].dam;
  }
  Io io = Io::in_memory("");
  std::int32_t nadd = 0;
  // Stays -1 if a stop skips mode 3, so the check after the catch fails too.
  std::int32_t result = -1;
  try {
    ASSERT_EQ(inb::insort(io, 1, nped, nadd, animal, sire, dam, 1, 20000000, dvar, fcoef, infiles, outfiles), 0);
    // A copy of the codes, to show that mode 3 leaves animal as the preparation made it.
    const std::vector<int64_t> coded = animal;
    // Must come between the two calls: it needs the parent codes from mode 1 and fills the
    // coefficients that mode 3 is given.
    inb::inbcoe(io, nped, 0, sire, dam, dvar, fcoef);
    result = inb::insort(io, 3, nped, nadd, animal, sire, dam, 1, 20000000, dvar, fcoef, infiles, outfiles);
    io.place_results();
    EXPECT_EQ(animal, coded);
  } catch (const inb::RunStop& stop) {
    ADD_FAILURE() << "stopped with " << stop.status << ": " << io.console_text() << io.diagnostics_text();
  }
  EXPECT_EQ(result, 0);
  std::ifstream in(dir / "relationship.txt", std::ios::binary);
  // Read whole and in binary, so that the CR LF line ends are compared as well.
  const std::string written{std::istreambuf_iterator<char>(in), {}};
  auto pair = [](int64_t a, int64_t b, const char* r) {
    // Four fields of 20 characters, the third blank and the last right-aligned, then CR LF.
    return iw(a, 20) + iw(b, 20) + std::string(20, ' ') + std::string(20 - std::string(r).size(), ' ') + r + "\r\n";
  };
  // Each value is the additive relationship over the root of (1 + F) of both animals. 5 and 6 both
  // have F = 0.125 and a relationship of 0.6875, giving 0.6875 / 1.125 = 0.611111. For 5 and 3,
  // where 3 is not inbred, it is 0.625 / sqrt(1.125) = 0.589256.
  EXPECT_EQ(written, pair(5, 6, "0.611111") + pair(5, 3, "0.589256") + pair(1, 6, "0.235702") +
                         pair(1, 3, "0.500000"));
}

}  // namespace
