// The coding keeps the map of positions before the renumbered rows implicit
// and maps only the rows that moved; it must give exactly the codes of the
// method written out (insort_reference), which rebuilds the whole map by
// sorting at every renumbering, for files in any order.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <map>
#include <numeric>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "pedigree/insort_steps.hpp"
#include "pedigree/prepare.hpp"
#include "pedigree/progress.hpp"
#include "support/console/messages.hpp"
#include "support/sorting/qsort.hpp"
#include "testing/coded_pedigree.hpp"
#include "testing/insort_reference.hpp"

namespace {

using std::int64_t;
using Column = std::vector<int64_t>;

enum class Order { birth, one_percent_moved, youngest_first, random };

// Positions as the resolving of parents leaves them: the added parents at
// 1 .. nadd (unknown parents), file row r at nadd + r; the file lists the
// animals of a loop-free pedigree in the given order.  With `forward` > 0,
// that percentage of parents is drawn from anywhere (loops possible).
struct Positions {
  int64_t nadd = 0;
  Column animal, sire, dam, added;
};

Positions make(int64_t n, int64_t nadd, Order order, int forward, std::uint64_t seed) {
  inb::testing::Random r(seed);
  const int64_t nt = n + nadd;
  // Birth order b = 1 .. n; parents among the 30 animals born before, or an
  // added parent.
  Column bs(n + 1, 0), bd(n + 1, 0);
  for (int64_t b = 1; b <= n; ++b) {
    for (Column* p : {&bs, &bd}) {
      if (r.chance(25)) continue;
      if (nadd > 0 && r.chance(15))
        (*p)[b] = -(1 + r.below(nadd));  // added parent, marked negative
      else if (r.chance(forward))
        (*p)[b] = 1 + r.below(n);
      else if (b > 1)
        (*p)[b] = b - 1 - r.below(std::min<int64_t>(30, b - 1));
    }
  }
  Column row_of(n + 1);  // birth animal -> file row
  Column born(n);        // file row - 1 -> birth animal
  std::iota(born.begin(), born.end(), 1);
  switch (order) {
    case Order::birth:
      break;
    case Order::one_percent_moved:
      for (int64_t k = 0; k < std::max<int64_t>(1, n / 100); ++k) {
        const int64_t from = r.below(n), to = r.below(n);
        const int64_t b = born[from];
        born.erase(born.begin() + from);
        born.insert(born.begin() + to, b);
      }
      break;
    case Order::youngest_first:
      std::reverse(born.begin(), born.end());
      break;
    case Order::random:
      for (int64_t k = n - 1; k > 0; --k) std::swap(born[k], born[r.below(k + 1)]);
      break;
  }
  for (int64_t row = 1; row <= n; ++row) row_of[born[row - 1]] = row;
  Positions p;
  p.nadd = nadd;
  p.animal.assign(nt + 2, 0);
  p.sire.assign(nt + 2, 0);
  p.dam.assign(nt + 2, 0);
  p.added.assign(nadd + 1, 0);
  for (int64_t a = 1; a <= nadd; ++a) p.added[a] = 1000 * a;
  auto position = [&](int64_t parent) { return parent < 0 ? -parent : parent == 0 ? 0 : nadd + row_of[parent]; };
  for (int64_t b = 1; b <= n; ++b) {
    const int64_t at = nadd + row_of[b];
    p.sire[at] = position(bs[b]);
    p.dam[at] = position(bd[b]);
  }
  return p;
}

// The codes must be the method's.  Where the rest of the pedigree was taken
// at once in its only order (which a case may require or rule out), the
// method made at least one renumbering more than the program.
void expect_same_coding(const Positions& p, const std::string& what, bool loop_free,
                        std::optional<bool> only_order = std::nullopt) {
  const int64_t nt = static_cast<int64_t>(p.animal.size()) - 2;
  Positions mine = p, theirs = p;
  inb::Io io = inb::Io::in_memory("");
  Column scratch(nt + 2), key(nt + 2), code_map(nt + 2);
  const inb::prep::Coding coding = inb::prep::code_animals(io, nt, static_cast<std::int32_t>(p.nadd), mine.animal,
                                                           mine.sire, mine.dam, scratch, key, code_map, p.added);
  const int64_t expected = inb::reference::code_animals(nt, p.nadd, theirs.animal, theirs.sire, theirs.dam, p.added);
  if (only_order) {
    EXPECT_EQ(coding.only_order, *only_order) << what;
  }
  if (coding.only_order) {
    EXPECT_GE(expected, 1) << what;
    EXPECT_LT(coding.renumberings, expected) << what;
  } else {
    EXPECT_EQ(coding.renumberings, expected) << what;
  }
  EXPECT_EQ(mine.animal, theirs.animal) << what;
  EXPECT_EQ(mine.sire, theirs.sire) << what;
  EXPECT_EQ(mine.dam, theirs.dam) << what;
  const std::string notice =
      " \r\n" + std::string(inb::msg::renumber_notice1) + std::string(inb::msg::renumber_notice2) + "\r\n \r\n";
  EXPECT_EQ(io.console_text(), expected > 0 ? notice : "") << what;
  EXPECT_EQ(io.diagnostics_text(), "") << what;  // no progress note for a quick coding
  if (!loop_free) return;
  for (int64_t c = 1; c <= nt; ++c) {
    ASSERT_TRUE(mine.sire[c] < c && mine.dam[c] < c) << what << " code " << c;
  }
}

TEST(Renumbering, SameCodesAsTheMethodInAnyFileOrder) {
  for (Order order : {Order::birth, Order::one_percent_moved, Order::youngest_first, Order::random}) {
    for (int round = 0; round < 40; ++round) {
      const int64_t n = 1 + (round * 37) % 400;
      const int64_t nadd = round % 3 == 0 ? 0 : round % 7;
      const Positions p = make(n, nadd, order, 0, 1000 * static_cast<std::uint64_t>(order) + round);
      expect_same_coding(p, "order " + std::to_string(static_cast<int>(order)) + " round " + std::to_string(round),
                         true);
    }
  }
}

// Files large enough that a renumbering's passes and sorts are shared out
// among threads (pieces of thousands of rows).
TEST(Renumbering, SameCodesAsTheMethodOnALargeFile) {
  const Positions p = make(40000, 9, Order::one_percent_moved, 0, 4242);
  expect_same_coding(p, "40,000 animals, 1 % moved", true);
}

// With loops the renumbering leaves some animals out of order; the codes
// must still be the method's.
TEST(Renumbering, SameCodesWithLoops) {
  for (int round = 0; round < 120; ++round) {
    const Positions p = make(1 + round * 3, round % 4, round % 2 ? Order::random : Order::youngest_first,
                             5 + round % 20, 77 + round);
    expect_same_coding(p, "round " + std::to_string(round), false);
  }
}

// Positions of nt rows (no added parents) with the given parents.
Positions rows_with(const Column& sire, const Column& dam) {
  Positions p;
  const int64_t n = static_cast<int64_t>(sire.size()) - 1;
  p.animal.assign(n + 2, 0);
  p.sire = sire;
  p.dam = dam;
  p.sire.push_back(0);
  p.dam.push_back(0);
  p.added.assign(1, 0);
  return p;
}

TEST(Renumbering, SeveralRenumberingsOneNotice) {
  // Two lines of sires listed youngest first, one in the odd rows, one in
  // the even rows: every position is renumbered anew.
  const int64_t n = 12;
  Column sire(n + 1, 0), dam(n + 1, 0);
  for (int64_t row = 1; row + 2 <= n; ++row) sire[row] = row + 2;
  const Positions p = rows_with(sire, dam);
  Positions mine = p;
  inb::Io io = inb::Io::in_memory("");
  Column scratch(n + 2), key(n + 2), code_map(n + 2);
  const inb::prep::Coding coding =
      inb::prep::code_animals(io, n, 0, mine.animal, mine.sire, mine.dam, scratch, key, code_map, p.added);
  EXPECT_GT(coding.renumberings, 1);
  expect_same_coding(p, "two lines", true);

  // A clock that moves on a minute at every reading makes a note due at
  // every renumbering: how many animals stand in place before it, ever more,
  // and nothing else changes.
  Positions noted = p;
  inb::Io noting = inb::Io::in_memory("");
  auto now = std::chrono::steady_clock::time_point{};
  inb::prep::Progress progress(noting, [&now] { return now += std::chrono::minutes(1); });
  const inb::prep::Coding again = inb::prep::code_animals(noting, n, 0, noted.animal, noted.sire, noted.dam, scratch,
                                                          key, code_map, p.added, &progress);
  EXPECT_EQ(noted.sire, mine.sire);
  EXPECT_EQ(noted.dam, mine.dam);
  EXPECT_EQ(noting.console_text(), io.console_text());
  std::istringstream lines(noting.diagnostics_text());
  const std::string head = "inbreed: preparing the pedigree (";
  const std::string step = " s): putting parents before their offspring, ";
  int64_t notes = 0, last_placed = -1, last_seconds = 0;
  for (std::string text; std::getline(lines, text); ++notes) {
    ASSERT_EQ(text.substr(0, head.size()), head);
    std::istringstream rest(text.substr(head.size()));
    int64_t seconds = 0, placed = -1, of = 0;
    rest >> seconds;
    std::string tail;
    std::getline(rest, tail);
    ASSERT_EQ(tail.substr(0, step.size()), step) << text;
    std::istringstream counts(tail.substr(step.size()));
    std::string word, animals;
    counts >> placed >> word >> of >> animals;
    EXPECT_EQ(word + " " + std::to_string(of) + " " + animals, "of 12 animals") << text;
    EXPECT_GT(placed, last_placed);
    EXPECT_GT(seconds, last_seconds);
    last_placed = placed;
    last_seconds = seconds;
  }
  // A note at each renumbering that the coding makes on its own; those it
  // follows in blocks give none.
  EXPECT_EQ(notes, again.renumberings - again.in_blocks + (again.in_blocks > 0 ? 1 : 0) + (again.only_order ? 1 : 0));
  EXPECT_NE(noting.diagnostics_text().find("offspring, 0 of 12 animals placed\n"), std::string::npos);
}

// When only one order puts parents first, it is taken at once; the codes are
// those that the renumberings would reach.
TEST(Renumbering, OnlyOneOrder) {
  struct Case {
    std::string name;
    Positions p;
    std::optional<bool> only_order;  // none: either way, as long as the codes are right
    bool loop_free = true;
  };
  std::vector<Case> cases;
  inb::testing::Random r(4242);
  // A line of sires listed youngest first: row k by row k+1.
  {
    const int64_t n = 6;
    Column sire(n + 1, 0), dam(n + 1, 0);
    for (int64_t row = 1; row < n; ++row) sire[row] = row + 1;
    cases.push_back({"six animals youngest first", rows_with(sire, dam), true});
  }
  for (int64_t n : {50, 700}) {
    // Generation g stands in row at[g], the rows shuffled.
    Column at(n + 1);
    std::iota(at.begin(), at.end(), 0);
    for (int64_t k = n; k > 1; --k) std::swap(at[k], at[1 + r.below(k)]);
    Column sire(n + 1, 0), dam(n + 1, 0);
    for (int64_t g = 2; g <= n; ++g) sire[at[g]] = at[g - 1];
    cases.push_back({"a line of " + std::to_string(n) + " in any order", rows_with(sire, dam), true});
    // Each animal by the one before and out of the one before that.
    Column ladder = dam;
    for (int64_t g = 3; g <= n; ++g) ladder[at[g]] = at[g - 2];
    cases.push_back({"a ladder of " + std::to_string(n) + " in any order", rows_with(sire, ladder), true});
    // One animal more, without parents, in the last row: two orders at
    // first; once it has its code, the line alone may be left.
    Column sire_apart = sire, dam_apart = dam;
    sire_apart.push_back(0);
    dam_apart.push_back(0);
    cases.push_back({"a line of " + std::to_string(n) + " and an animal apart", rows_with(sire_apart, dam_apart),
                     std::nullopt});
    // The line closed into a loop at its top: no order at first; once the
    // renumberings have left part of the loop behind, the rest of the line
    // may have a single order.
    Column closed = sire;
    closed[at[1]] = at[n];
    cases.push_back({"a line of " + std::to_string(n) + " closed into a loop", rows_with(closed, dam), std::nullopt,
                     false});
    // Offspring listed before their parents, each parent with one: one
    // renumbering mends all, and it has many orders to choose from.
    Column first_sire(n + 1, 0), none(n + 1, 0);
    for (int64_t k = 1; k <= n / 2; ++k) first_sire[k] = n / 2 + k;
    cases.push_back({std::to_string(n / 2) + " offspring before their parents", rows_with(first_sire, none), false});
  }
  for (const Case& c : cases) expect_same_coding(c.p, c.name, c.loop_free, c.only_order);
}

// Lines of sires listed youngest first, their rows in turn: the coding
// follows the renumberings in blocks, and where the shape is lost (a dam
// from another line, twins, a line out of turn) goes on as usual, with the
// method's codes in every case.
TEST(Renumbering, LinesListedYoungestFirst) {
  struct Case {
    std::string name;
    Positions p;
    bool in_blocks;  // whether renumberings must have been followed in blocks
  };
  std::vector<Case> cases;
  inb::testing::Random r(99);
  // `lines` lines of the given lengths, generation g of every line in turn,
  // youngest first; the animal of generation g of line l by the one of
  // generation g - 1.  mend(rows, sire, dam) may change the pedigree.
  auto lines_of = [&](std::vector<int64_t> lengths, auto mend) {
    std::vector<std::vector<int64_t>> row_of(lengths.size());
    int64_t rows = 0;
    const int64_t longest = *std::max_element(lengths.begin(), lengths.end());
    for (int64_t g = longest; g >= 1; --g)
      for (std::size_t l = 0; l < lengths.size(); ++l) {
        if (row_of[l].empty()) row_of[l].assign(lengths[l] + 1, 0);
        if (g <= lengths[l]) row_of[l][g] = ++rows;
      }
    Column sire(rows + 1, 0), dam(rows + 1, 0);
    for (std::size_t l = 0; l < lengths.size(); ++l)
      for (int64_t g = 2; g <= lengths[l]; ++g) sire[row_of[l][g]] = row_of[l][g - 1];
    mend(row_of, sire, dam);
    return rows_with(sire, dam);
  };
  auto as_is = [](auto&, Column&, Column&) {};
  cases.push_back({"two lines of 40", lines_of({40, 40}, as_is), true});
  cases.push_back({"three lines of 30, 17 and 25", lines_of({30, 17, 25}, as_is), true});
  cases.push_back({"five lines of 60", lines_of({60, 60, 60, 60, 60}, as_is), true});
  // Each animal of the second line also out of the first line's animal of
  // the generation before: the first line's animals then wait for no one.
  cases.push_back({"two lines, the second out of the first",
                   lines_of({30, 30},
                            [](auto& row_of, Column&, Column& dam) {
                              for (int64_t g = 2; g <= 30; ++g) dam[row_of[1][g]] = row_of[0][g - 1];
                            }),
                   true});
  // A dam two generations back in the other line, from generation 20 on.
  cases.push_back({"two lines with dams from further back",
                   lines_of({40, 40},
                            [](auto& row_of, Column&, Column& dam) {
                              for (int64_t g = 20; g <= 40; ++g) dam[row_of[0][g]] = row_of[1][g - 3];
                            }),
                   false});
  // Twins in generation 12 of the first line: the same sire, equal keys.
  cases.push_back({"two lines with twins",
                   lines_of({30, 30, 1},
                            [](auto& row_of, Column& sire, Column&) { sire[row_of[2][1]] = row_of[0][11]; }),
                   false});
  // Random parents among the next few rows, and a few random lines.
  for (int round = 0; round < 30; ++round) {
    std::vector<int64_t> lengths(1 + r.below(4));
    for (int64_t& n : lengths) n = 1 + r.below(50);
    cases.push_back({"lines, round " + std::to_string(round),
                     lines_of(lengths,
                              [&](auto& row_of, Column& sire, Column& dam) {
                                const int64_t rows = static_cast<int64_t>(sire.size()) - 1;
                                for (int k = 0; k < round % 4; ++k) {
                                  const int64_t row = 1 + r.below(rows);
                                  if (row + 1 <= rows) dam[row] = row + 1 + r.below(std::min<int64_t>(6, rows - row));
                                }
                                (void)row_of;
                              }),
                     false});
  }
  for (const Case& c : cases) {
    expect_same_coding(c.p, c.name, true);
    if (!c.in_blocks) continue;
    Positions mine = c.p;
    const int64_t nt = static_cast<int64_t>(c.p.animal.size()) - 2;
    Column scratch(nt + 2), key(nt + 2), code_map(nt + 2);
    inb::Io io = inb::Io::in_memory("");
    const inb::prep::Coding coding =
        inb::prep::code_animals(io, nt, 0, mine.animal, mine.sire, mine.dam, scratch, key, code_map, c.p.added);
    EXPECT_GT(coding.in_blocks, nt / 10) << c.name;
  }
}

// Public pedigrees in their own record order, parents resolved the way the
// first parent option does it (a number that is no animal is unknown); the
// loop check on the codes must agree too.
Positions read_positions(const std::string& name) {
  std::ifstream file(inb::testing::data_dir() + "/real/" + name);
  Column a, sr, dm;
  for (int64_t x, y, z; file >> x >> y >> z;) {
    a.push_back(x);
    sr.push_back(y);
    dm.push_back(z);
  }
  std::map<int64_t, int64_t> row;
  for (std::size_t r = 0; r < a.size(); ++r) row[a[r]] = static_cast<int64_t>(r) + 1;
  auto position = [&](int64_t number) {
    const auto it = row.find(number);
    return it == row.end() ? 0 : it->second;
  };
  Positions p;
  const std::size_t n = a.size();
  p.animal.assign(n + 2, 0);
  p.sire.assign(n + 2, 0);
  p.dam.assign(n + 2, 0);
  p.added.assign(1, 0);
  for (std::size_t r = 0; r < n; ++r) {
    p.sire[r + 1] = position(sr[r]);
    p.dam[r + 1] = position(dm[r]);
  }
  return p;
}

TEST(Renumbering, PublicPedigrees) {
  for (const char* name : {"genea140.ped", "minnbreast.ped", "PedigWithErrors-fixed.ped", "PedigWithErrors.ped"}) {
    Positions p = read_positions(name);
    ASSERT_GT(p.animal.size(), 100u) << name;
    const bool with_loop = std::string(name) == "PedigWithErrors.ped";
    if (with_loop) p.dam[1149] = 0;  // its own dam
    expect_same_coding(p, name, !with_loop);

    const int64_t nt = static_cast<int64_t>(p.animal.size()) - 2;
    inb::Io io = inb::Io::in_memory("");
    Column scratch(nt + 2), key(nt + 2), code_map(nt + 2), path(nt + 2);
    inb::prep::code_animals(io, nt, 0, p.animal, p.sire, p.dam, scratch, key, code_map, p.added);
    const inb::prep::LoopFinding mine = inb::prep::find_pure_loop(nt, p.sire, p.dam, scratch, key, path);
    const inb::reference::Loop theirs = inb::reference::loop_check(nt, p.sire, p.dam);
    EXPECT_EQ(static_cast<int>(mine.line), static_cast<int>(theirs.line)) << name;
    EXPECT_EQ(mine.code, theirs.code) << name;
  }
}

}  // namespace

// The linear sort of a renumbering whose keys are all different leaves what
// the partition-exchange sort leaves; a key met twice leaves the sort to it.
TEST(Renumbering, DistinctKeysSortedAsThePartitionExchangeSort) {
  std::mt19937_64 rng(3);
  inb::prep::KeyStamps stamps;
  const int64_t nt = 300;
  for (int round = 0; round < 200; ++round) {
    const int64_t i0 = 1 + round % 250;
    // The keys: different values from 0 .. nt, some before i0, some after;
    // every fourth round one of them twice.
    Column values(nt + 1);
    std::iota(values.begin(), values.end(), 0);
    std::shuffle(values.begin(), values.end(), rng);
    Column key(nt + 1, 0), scratch(nt + 1, 0), code_map(nt + 1, -5);
    for (int64_t j = i0; j <= nt; ++j) {
      key[j] = values[j - i0];
      scratch[j] = j;
    }
    const bool twice = round % 4 == 3 && nt > i0;
    if (twice) key[nt] = key[i0];
    Column their_key = key, their_scratch = scratch;
    inb::iqsort(static_cast<std::int32_t>(i0), static_cast<std::int32_t>(nt), 2, their_key, their_scratch);
    const Column key_before = key, scratch_before = scratch;
    const bool sorted = stamps.sort_if_distinct(i0, nt, key, scratch, code_map);
    EXPECT_EQ(sorted, !twice) << "round " << round;
    if (sorted) {
      EXPECT_EQ(key, their_key) << "round " << round;
      EXPECT_EQ(scratch, their_scratch) << "round " << round;
    } else {
      EXPECT_EQ(key, key_before) << "round " << round;
      EXPECT_EQ(scratch, scratch_before) << "round " << round;
    }
  }
}

// The whole preparation with a clock made to run: silent while the clock
// stands still (or moves less than twice the interval), and with a note at
// each step once it runs fast, the steps in the order they come; the codes
// and the console are the same either way.
TEST(Renumbering, ProgressNotesOfThePreparation) {
  // Two sire lines of six, listed youngest first, their rows in turn.
  const std::int32_t nped = 12;
  Column animal(nped + 2, 0), sire(nped + 2, 0), dam(nped + 2, 0);
  for (int64_t row = 1; row <= nped; ++row) {
    animal[row] = 100 + nped - row + 1;
    sire[row] = row + 2 <= nped ? animal[row] - 2 : 0;
  }
  struct Run {
    Column animal, sire, dam;
    std::string console, notes;
  };
  auto prepare = [&](std::chrono::milliseconds step) {
    Run run{animal, sire, dam, "", ""};
    inb::Io io = inb::Io::in_memory("");
    auto now = std::chrono::steady_clock::time_point{};
    std::int32_t nadd = 0;
    inb::prepare_pedigree(io, 1, nped, nadd, run.animal, run.sire, run.dam, 1, 20000000, "ped.txt",
                          [&now, step] { return now += step; });
    run.console = io.console_text();
    run.notes = io.diagnostics_text();
    return run;
  };
  const Run still = prepare(std::chrono::milliseconds(0));
  const Run slow = prepare(std::chrono::milliseconds(100));  // about a second in all: no note
  const Run fast = prepare(std::chrono::minutes(1));
  EXPECT_EQ(still.notes, "");
  EXPECT_EQ(slow.notes, "");
  for (const Run* run : {&slow, &fast}) {
    EXPECT_EQ(run->animal, still.animal);
    EXPECT_EQ(run->sire, still.sire);
    EXPECT_EQ(run->dam, still.dam);
    EXPECT_EQ(run->console, still.console);
  }
  const std::vector<std::string> steps = {"checking the animal numbers", "finding the parents among the animals",
                                          "looking for animals that are their own ancestors",
                                          "putting parents before their offspring",
                                          "putting parents before their offspring, 0 of 12 animals placed",
                                          "checking the sire and dam lines"};
  std::size_t at = 0;
  for (const std::string& s : steps) {
    at = fast.notes.find("s): " + s + "\n", at);
    ASSERT_NE(at, std::string::npos) << s << " in\n" << fast.notes;
  }
  EXPECT_EQ(fast.notes.substr(0, 34), "inbreed: preparing the pedigree (1");
}
