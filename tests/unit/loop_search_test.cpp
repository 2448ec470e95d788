// The search for loops before the coding, against a brute-force reference
// (every animal's lines walked to their end, a breadth-first search from
// every animal), and through insort: the report, the listing of the loop on
// standard error, and loop-free pedigrees coded exactly as before.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <deque>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "driver/insort.hpp"
#include "pedigree/insort_steps.hpp"
#include "support/console/messages.hpp"
#include "support/system/run_stop.hpp"
#include "testing/coded_pedigree.hpp"
#include "testing/insort_reference.hpp"

namespace {

using std::int64_t;
using inb::prep::LoopFinding;
using inb::prep::LoopLine;
using Column = std::vector<int64_t>;

struct Pedigree {
  Column sire, dam;  // positions 0 .. nt, 0 unknown
  explicit Pedigree(int64_t nt) : sire(nt + 1, 0), dam(nt + 1, 0) {}
  int64_t nt() const { return static_cast<int64_t>(sire.size()) - 1; }
};

// --- the reference -----------------------------------------------------------

// The length of the shortest walk from v back to v along the links allowed
// (bit 0 sire, bit 1 dam), 0 when there is none.
int64_t brute_loop_length(const Pedigree& p, int64_t v, unsigned use) {
  std::vector<int64_t> dist(p.sire.size(), -1);
  std::deque<int64_t> queue{v};
  dist[v] = 0;
  while (!queue.empty()) {
    const int64_t u = queue.front();
    queue.pop_front();
    for (int link = 0; link < 2; ++link) {
      if (!(use >> link & 1)) continue;
      const int64_t q = link == 0 ? p.sire[u] : p.dam[u];
      if (q == 0) continue;
      if (q == v) return dist[u] + 1;
      if (dist[q] < 0) {
        dist[q] = dist[u] + 1;
        queue.push_back(q);
      }
    }
  }
  return 0;
}

LoopFinding brute_finding(const Pedigree& p) {
  for (int64_t v = 1; v <= p.nt(); ++v) {
    if (brute_loop_length(p, v, 1)) return {LoopLine::sire, v};
    if (brute_loop_length(p, v, 2)) return {LoopLine::dam, v};
  }
  for (int64_t v = 1; v <= p.nt(); ++v)
    if (brute_loop_length(p, v, 3)) return {LoopLine::mixed, v};
  return {};
}

std::string shown(LoopFinding f) {
  const char* line = f.line == LoopLine::sire ? "sire" : f.line == LoopLine::dam ? "dam"
                     : f.line == LoopLine::mixed ? "mixed" : "none";
  return std::string(line) + " " + std::to_string(f.code);
}

// The search and the listed loop, checked against the reference: the same
// finding, and a loop through it that follows the links of its kind, visits
// no animal twice and is as short as any.
void expect_as_reference(const Pedigree& p, const std::string& what) {
  const int64_t nt = p.nt();
  Column a(nt + 1, -7), b(nt + 1, -7), c(nt + 1, -7), d(nt + 1, -7);
  const LoopFinding found = inb::prep::find_loop_before_coding(nt, p.sire, p.dam, {a, b, c, d});
  const LoopFinding expected = brute_finding(p);
  ASSERT_EQ(shown(found), shown(expected)) << what;
  if (found.line == LoopLine::none) return;

  const unsigned use = found.line == LoopLine::sire ? 1 : found.line == LoopLine::dam ? 2 : 3;
  const int64_t length = inb::prep::shortest_loop(nt, p.sire, p.dam, found, a, b);
  ASSERT_EQ(length, brute_loop_length(p, found.code, use)) << what;
  ASSERT_EQ(b[1], found.code) << what;
  std::vector<int64_t> seen(b.begin() + 1, b.begin() + 1 + length);
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(std::adjacent_find(seen.begin(), seen.end()), seen.end()) << what;
  for (int64_t k = 1; k <= length; ++k) {
    const int64_t v = b[k], next = b[k % length + 1];
    const bool by_sire = p.sire[v] == next, by_dam = p.dam[v] == next;
    EXPECT_TRUE(use == 1 ? by_sire : use == 2 ? by_dam : by_sire || by_dam) << what << ", step " << k;
  }
}

// --- small pedigrees ---------------------------------------------------------

TEST(LoopSearch, SmallPedigrees) {
  struct Case {
    const char* name;
    Column sire, dam;  // positions 1 .. nt (element 0 unused)
    LoopFinding expected;
  };
  const Case cases[] = {
      {"in_order", {0, 0, 0, 1, 3}, {0, 0, 0, 2, 2}, {}},
      {"out_of_order_no_loop", {0, 3, 0, 0}, {0, 2, 0, 0}, {}},
      {"sire_loop", {0, 0, 3, 2}, {0, 0, 1, 1}, {LoopLine::sire, 2}},
      {"dam_loop", {0, 0, 1, 1}, {0, 0, 3, 2}, {LoopLine::dam, 2}},
      // Position 2 lies on both: the sire text.
      {"on_both", {0, 0, 3, 2}, {0, 0, 3, 2}, {LoopLine::sire, 2}},
      // The dam loop's first position comes before the sire loop's.
      {"dam_loop_first", {0, 0, 0, 0, 5, 4}, {0, 0, 3, 2, 0, 0}, {LoopLine::dam, 2}},
      // 2's sire is 3, 3's dam is 2: no pure loop.
      {"mixed", {0, 0, 3, 0}, {0, 0, 0, 2}, {LoopLine::mixed, 2}},
      // The descendant of a loop, at position 1, is on no loop.
      {"descendant_first", {0, 2, 3, 2}, {0, 0, 0, 0}, {LoopLine::sire, 2}},
      // A loop among later positions, an ancestor of it first.
      {"ancestor_first", {0, 0, 1, 4, 3}, {0, 0, 0, 0, 0}, {LoopLine::sire, 3}},
      // A mixed loop through 1 and a pure dam loop later: the pure loop.
      {"pure_before_mixed", {0, 2, 0, 0, 0}, {0, 0, 1, 4, 3}, {LoopLine::dam, 3}},
      // Two mixed loops: the first position on either.
      {"two_mixed", {0, 0, 0, 4, 0, 2}, {0, 0, 5, 0, 3, 0}, {LoopLine::mixed, 2}},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(c.sire.size(), c.dam.size()) << c.name;
    Pedigree p(static_cast<int64_t>(c.sire.size()) - 1);
    p.sire = c.sire;
    p.dam = c.dam;
    Column a(p.sire.size()), b(a), cc(a), d(a);
    EXPECT_EQ(shown(inb::prep::find_loop_before_coding(p.nt(), p.sire, p.dam, {a, b, cc, d})), shown(c.expected))
        << c.name;
    expect_as_reference(p, c.name);
  }
}

// Random pedigrees: parents mostly older, then loops planted (pure sire, pure
// dam, mixed, several), and the positions shuffled so that descendants and
// ancestors of a loop may stand anywhere.
Pedigree random_pedigree(std::mt19937_64& rng, int64_t nt, int loops, int kind) {
  Pedigree p(nt);
  auto chance = [&](double q) { return std::uniform_real_distribution<double>(0, 1)(rng) < q; };
  auto below = [&](int64_t n) { return std::uniform_int_distribution<int64_t>(1, n)(rng); };
  for (int64_t v = 2; v <= nt; ++v) {
    if (chance(0.7)) p.sire[v] = below(v - 1);
    if (chance(0.6)) p.dam[v] = below(v - 1);
  }
  for (int l = 0; l < loops; ++l) {
    const int64_t len = std::min<int64_t>(nt, 2 + below(6) - 1 + (chance(0.1) ? below(20) : 0));
    Column members(static_cast<std::size_t>(nt));
    std::iota(members.begin(), members.end(), 1);
    std::shuffle(members.begin(), members.end(), rng);
    members.resize(static_cast<std::size_t>(len));
    for (int64_t k = 0; k < len; ++k) {
      const int64_t v = members[k], next = members[(k + 1) % len];
      const bool by_sire = kind == 0 || (kind == 2 && chance(0.5));
      (by_sire ? p.sire[v] : p.dam[v]) = next;
    }
  }
  if (chance(0.7)) {
    Column to(static_cast<std::size_t>(nt) + 1);
    std::iota(to.begin(), to.end(), 0);
    std::shuffle(to.begin() + 1, to.end(), rng);
    Pedigree q(nt);
    for (int64_t v = 1; v <= nt; ++v) {
      q.sire[to[v]] = to[p.sire[v]];
      q.dam[to[v]] = to[p.dam[v]];
    }
    p = q;
  }
  for (int64_t v = 1; v <= nt; ++v) {
    if (p.sire[v] == v) p.sire[v] = 0;  // an own parent is reported before
    if (p.dam[v] == v) p.dam[v] = 0;
  }
  return p;
}

TEST(LoopSearch, RandomPedigreesAgainstBruteForce) {
  std::mt19937_64 rng(12);
  int found[4] = {};
  for (int trial = 0; trial < 6000; ++trial) {
    const int64_t nt = std::uniform_int_distribution<int64_t>(1, 40)(rng);
    const int loops = trial % 5;  // 0 .. 4 loops
    const int kind = trial / 5 % 3;  // 0 sire, 1 dam, 2 mixed links
    const Pedigree p = random_pedigree(rng, nt, loops, kind);
    expect_as_reference(p, "trial " + std::to_string(trial));
    if (HasFatalFailure()) return;
    ++found[static_cast<int>(brute_finding(p).line)];
  }
  // Every kind of finding came up often.
  for (int line = 0; line < 4; ++line) EXPECT_GT(found[line], 300) << line;
}

// A long pure line closed into a loop, and a long mixed one: the walks are
// iterative and linear (a recursive or quadratic search would not finish).
TEST(LoopSearch, LongLoops) {
  const int64_t nt = 2000000;
  Pedigree sires(nt), mixed(nt);
  for (int64_t v = 1; v <= nt; ++v) {
    const int64_t parent = v == 1 ? nt : v - 1;
    sires.sire[v] = parent;
    (v % 2 ? mixed.sire : mixed.dam)[v] = parent;
  }
  Column a(nt + 1), b(nt + 1), c(nt + 1), d(nt + 1);
  for (const Pedigree* p : {&sires, &mixed}) {
    const LoopFinding f = inb::prep::find_loop_before_coding(nt, p->sire, p->dam, {a, b, c, d});
    EXPECT_EQ(shown(f), shown({p == &sires ? LoopLine::sire : LoopLine::mixed, 1}));
    EXPECT_EQ(inb::prep::shortest_loop(nt, p->sire, p->dam, f, a, b), nt);
    EXPECT_EQ(b[2], nt);
    EXPECT_EQ(b[nt], 2);
  }
}

// Large pedigrees listed in random order, whose generations are taken away
// on several threads: no finding without a loop, and with loops planted
// among the ancestors of many animals the first position on the kind of
// loop that counts.
TEST(LoopSearch, LargePedigreesInRandomOrder) {
  const int64_t nt = 600000;  // about 110,000 positions without offspring
  std::mt19937_64 rng(25);
  Column place(nt + 1);  // birth -> position
  std::iota(place.begin(), place.end(), 0);
  std::shuffle(place.begin() + 1, place.end(), rng);
  Pedigree base(nt);
  for (int64_t b = 2; b <= nt; ++b) {
    std::uniform_int_distribution<int64_t> earlier(std::max<int64_t>(1, b - 5000), b - 1);
    base.sire[place[b]] = place[earlier(rng)];
    if (b % 3 != 0) base.dam[place[b]] = place[earlier(rng)];
  }
  Column a(nt + 1), b(nt + 1), c(nt + 1), d(nt + 1);
  auto find = [&](const Pedigree& p) { return inb::prep::find_loop_before_coding(nt, p.sire, p.dam, {a, b, c, d}); };
  EXPECT_EQ(shown(find(base)), shown({}));

  // Births 1000 .. 1002 a sire loop (1000's sire is 1002), births 2000 ..
  // 2001 a dam loop, birth 500 its own ancestor through a sire and a dam.
  Pedigree sires = base, dams = base, mixed = base, all = base;
  for (Pedigree* p : {&sires, &all}) p->sire[place[1000]] = place[1002];
  for (Pedigree* p : {&dams, &all}) {
    p->dam[place[2000]] = place[2001];
    p->dam[place[2001]] = place[2000];
  }
  for (Pedigree* p : {&mixed, &all}) {
    p->sire[place[500]] = place[600];
    p->dam[place[600]] = place[500];
  }
  auto first_of = [&](std::initializer_list<int64_t> births) {
    int64_t v = nt + 1;
    for (int64_t x : births) v = std::min(v, place[x]);
    return v;
  };
  // Births 1000 .. 1002 lie on the sire loop only where 1001's and 1002's
  // sires lead back to 1000; they are made so.
  for (Pedigree* p : {&sires, &all}) {
    p->sire[place[1001]] = place[1000];
    p->sire[place[1002]] = place[1001];
  }
  EXPECT_EQ(shown(find(sires)), shown({LoopLine::sire, first_of({1000, 1001, 1002})}));
  EXPECT_EQ(shown(find(dams)), shown({LoopLine::dam, first_of({2000, 2001})}));
  EXPECT_EQ(shown(find(mixed)), shown({LoopLine::mixed, first_of({500, 600})}));
  const int64_t on_sire = first_of({1000, 1001, 1002}), on_dam = first_of({2000, 2001});
  EXPECT_EQ(shown(find(all)), shown(on_sire <= on_dam ? LoopFinding{LoopLine::sire, on_sire}
                                                      : LoopFinding{LoopLine::dam, on_dam}));
}

// --- through insort ------------------------------------------------------------

struct Record {
  int64_t animal, sire, dam;
};

struct Prepared {
  int status = -1;
  std::string console, diagnostics;
  std::vector<int64_t> animal, sire, dam;
};

Prepared prepare(const std::vector<Record>& records, std::int32_t parentopt) {
  const auto nped = static_cast<std::int32_t>(records.size());
  inb::Io io = inb::Io::in_memory("");
  Prepared out;
  std::int32_t nadd = 0;
  std::vector<inb::TextField> infiles(3, inb::TextField(inb::file_name_length));
  std::vector<inb::TextField> outfiles(4, inb::TextField(inb::file_name_length));
  auto pass = [&](std::int32_t mode) {
    const std::size_t n = static_cast<std::size_t>(nped) + static_cast<std::size_t>(nadd) + 2;
    out.animal.assign(n, 0);
    out.sire.assign(n, 0);
    out.dam.assign(n, 0);
    std::vector<float> dvar(n, 0.0f), fcoef(n, 0.0f);
    for (std::size_t r = 0; r < records.size(); ++r) {
      out.animal[r + 1] = records[r].animal;
      out.sire[r + 1] = records[r].sire;
      out.dam[r + 1] = records[r].dam;
    }
    inb::insort(io, mode, nped, nadd, out.animal, out.sire, out.dam, parentopt, 20000000, dvar, fcoef, infiles,
                outfiles);
  };
  try {
    pass(1);
    if (parentopt == 2 && nadd > 0) pass(2);
  } catch (const inb::RunStop& stop) {
    out.status = stop.status;
  }
  out.console = io.console_text();
  out.diagnostics = io.diagnostics_text();
  return out;
}

const std::string sep = " \r\n";
const std::string notice =
    sep + std::string(inb::msg::renumber_notice1) + std::string(inb::msg::renumber_notice2) + "\r\n" + sep;
std::string loop(int64_t row, const inb::Message& what) {
  const std::string r = std::to_string(row);
  return sep + std::string(inb::msg::loop_row_head) + std::string(10 - r.size(), ' ') + r +
         std::string(inb::msg::loop_row_tail) + std::string(what) + "\r\n" + sep;
}
std::string count_line(int64_t nadd) {
  const std::string n = std::to_string(nadd);
  return sep + std::string(inb::msg::added_count) + std::string(10 - n.size(), ' ') + n + "\r\n" + sep;
}

// Under the second option, 900 and 901 are common unlisted parents (positions
// 1 and 2): the rows move by two positions, and the report and the listing
// still name the file rows.
TEST(LoopSearch, ReportAndListingNameFileRows) {
  const std::vector<Record> records = {
      {10, 900, 901}, {11, 900, 901}, {12, 14, 10}, {13, 12, 11}, {14, 13, 0},
  };
  const Prepared run = prepare(records, 2);
  EXPECT_EQ(run.status, inb::exit_reported);
  EXPECT_EQ(run.console, count_line(2) + notice + loop(3, inb::msg::sire_loop));
  EXPECT_EQ(run.diagnostics,
            "inbreed: the pedigree has a loop: the animal in row 3 (number 12) is its own ancestor\n"
            "inbreed: one shortest loop through it, 3 animals, each followed by its sire or dam on the next line:\n"
            "inbreed:   row 3, animal 12: its sire is\n"
            "inbreed:   row 5, animal 14: its sire is\n"
            "inbreed:   row 4, animal 13: its sire is\n"
            "inbreed:   row 3, animal 12 (the first animal again)\n"
            "inbreed: at least one sire or dam number on this loop is wrong in the pedigree file; correct it and "
            "run again (a run reports one loop)\n");

  // The mixed text, the links named as they are; a loop of 21: its first and
  // last 10 animals.
  std::vector<Record> mixed;
  for (int64_t k = 1; k <= 21; ++k) {
    const int64_t parent = k == 1 ? 121 : 99 + k;
    mixed.push_back(k % 2 ? Record{100 + k, parent, 0} : Record{100 + k, 0, parent});
  }
  const Prepared long_run = prepare(mixed, 1);
  EXPECT_EQ(long_run.console, notice + loop(1, inb::msg::mixed_loop));
  std::string listing;
  auto step = [&](int64_t k) {
    const int64_t next = k == 1 ? 21 : k - 1;
    listing += "inbreed:   row " + std::to_string(k) + ", animal " + std::to_string(100 + k) + ": its " +
               (k % 2 ? "sire" : "dam") + " is\n";
    return next;
  };
  int64_t k = 1;
  for (int i = 0; i < 10; ++i) k = step(k);
  listing += "inbreed:   ... 1 more animal ...\n";
  k = 11;
  for (int i = 0; i < 10; ++i) k = step(k);
  EXPECT_NE(long_run.diagnostics.find("one shortest loop through it, 21 animals,"), std::string::npos);
  EXPECT_NE(long_run.diagnostics.find(listing + "inbreed:   row 1, animal 101 (the first animal again)\n"),
            std::string::npos)
      << long_run.diagnostics;
}

// Without a loop the search changes nothing: the codes are those of the
// step-by-step coding, whatever the file order, and nothing is on standard
// error.
TEST(LoopSearch, LoopFreePedigreesCodedAsBefore) {
  std::mt19937_64 rng(5);
  for (int trial = 0; trial < 300; ++trial) {
    const int64_t n = std::uniform_int_distribution<int64_t>(1, 60)(rng);
    Pedigree p = random_pedigree(rng, n, 0, 0);
    std::vector<Record> records;
    for (int64_t v = 1; v <= n; ++v)
      records.push_back({1000 + v, p.sire[v] ? 1000 + p.sire[v] : 0, p.dam[v] ? 1000 + p.dam[v] : 0});
    const Prepared run = prepare(records, 1);
    ASSERT_EQ(run.status, -1) << run.console;
    EXPECT_EQ(run.diagnostics, "");
    inb::reference::Column animal(n + 1), sire = p.sire, dam = p.dam;
    inb::reference::code_animals(n, 0, animal, sire, dam, {0});
    for (int64_t c = 1; c <= n; ++c) {
      ASSERT_EQ(run.animal[c], animal[c]) << "trial " << trial << " code " << c;
      ASSERT_EQ(run.sire[c], sire[c]);
      ASSERT_EQ(run.dam[c], dam[c]);
    }
  }
}

}  // namespace
