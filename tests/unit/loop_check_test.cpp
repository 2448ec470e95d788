// The loop check follows every pure line once; it must name the same animal
// as the screening and trail check of the method (kept in insort_reference),
// whatever the lines look like.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/console/messages.hpp"
#include "support/system/run_stop.hpp"
#include "testing/coded_pedigree.hpp"
#include "testing/insort_reference.hpp"
#include "pedigree/insort_steps.hpp"

namespace {

using std::int64_t;
using inb::prep::LoopLine;
using Column = std::vector<int64_t>;

struct Graph {
  Column sire, dam;  // 0 .. nt
  explicit Graph(int64_t nt) : sire(nt + 1, 0), dam(nt + 1, 0) {}
  int64_t nt() const { return static_cast<int64_t>(sire.size()) - 1; }
};

inb::reference::Loop fast(const Graph& g) {
  const int64_t nt = g.nt();
  Column a(nt + 1), b(nt + 1), path(nt + 1);
  const inb::prep::LoopFinding f = inb::prep::find_pure_loop(nt, g.sire, g.dam, a, b, path);
  switch (f.line) {
    case LoopLine::sire:
      return {inb::reference::Line::sire, f.code};
    case LoopLine::dam:
      return {inb::reference::Line::dam, f.code};
    default:
      return {inb::reference::Line::none, f.code};
  }
}

std::string shown(const inb::reference::Loop& l) {
  using inb::reference::Line;
  const char* line = l.line == Line::sire ? "sire" : l.line == Line::dam ? "dam" : "none";
  return std::string(line) + " " + std::to_string(l.code);
}

void expect_same(const Graph& g, const std::string& what) {
  EXPECT_EQ(shown(fast(g)), shown(inb::reference::loop_check(g.nt(), g.sire, g.dam))) << what;
}

TEST(LoopCheck, SmallPedigrees) {
  using inb::reference::Line;
  struct Case {
    const char* name;
    Column sire, dam;  // codes 1 .. nt (element 0 unused)
    inb::reference::Loop expected;
  };
  const Case cases[] = {
      {"none", {0, 0, 0, 1, 3}, {0, 0, 0, 2, 2}, {}},
      {"own_sire_sire", {0, 2, 1}, {0, 0, 0}, {Line::sire, 1}},
      {"own_dam_dam", {0, 0, 0}, {0, 2, 1}, {Line::dam, 1}},
      // Code 1's dam line fails before code 3's sire line.
      {"lower_code_first", {0, 0, 0, 4, 3}, {0, 2, 1, 0, 0}, {Line::dam, 1}},
      {"sire_line_before_dam_line", {0, 2, 1}, {0, 2, 1}, {Line::sire, 1}},
      // 1 -> 5 -> 6 -> 7 -> 6: the loop closes at 6, not at 1.
      {"through_a_tail", {0, 5, 0, 0, 0, 6, 7, 6}, {0, 0, 0, 0, 0, 0, 0, 0}, {Line::sire, 6}},
      {"tail_enters_late", {0, 0, 4, 3, 5, 3}, {0, 0, 0, 0, 0, 0}, {Line::sire, 3}},
      // Sire and dam links in turn are no pure loop.
      {"mixed_only", {0, 2, 0}, {0, 0, 1}, {}},
      {"own_sire", {0, 0, 2}, {0, 0, 0}, {Line::sire, 2}},
  };
  for (const Case& c : cases) {
    Graph g(static_cast<int64_t>(c.sire.size()) - 1);
    g.sire = c.sire;
    g.dam = c.dam;
    EXPECT_EQ(shown(fast(g)), shown(c.expected)) << c.name;
    expect_same(g, c.name);
  }
}

// A pure sire line of `known` known ancestors above its first code, the codes
// running up or down the line, ending at an unknown sire or closing a loop of
// `loop` codes; other codes before it hang below it.
// The whole check as the preparation runs it: nothing on a coded pedigree
// whose parents all come first (also one of many rows, looked at on several
// threads), the first loop's row and text otherwise.
TEST(LoopCheck, ReportedWithTheRowOfTheFile) {
  struct Case {
    const char* name;
    Graph g;
    int64_t row;  // 0: nothing reported
    const inb::Message* text;
  };
  auto graph = [](int64_t nt, std::initializer_list<std::pair<int64_t, int64_t>> sires,
                  std::initializer_list<std::pair<int64_t, int64_t>> dams) {
    Graph g(nt);
    for (int64_t c = 2; c <= nt; ++c) g.sire[c] = c - 1;  // one long line
    for (auto [c, s] : sires) g.sire[c] = s;
    for (auto [c, d] : dams) g.dam[c] = d;
    return g;
  };
  std::vector<Case> cases;
  cases.push_back({"in order", graph(300000, {}, {{7, 3}}), 0, nullptr});
  cases.push_back({"a sire loop at the end", graph(300000, {{299990, 299995}}, {}), 299990 - 4,
                   &inb::msg::sire_loop});
  cases.push_back({"a dam loop", graph(300000, {}, {{5, 6}, {6, 5}}), 5 - 4, &inb::msg::dam_loop});
  cases.push_back({"a mixed loop", graph(300000, {{9, 0}}, {{9, 20}}), 9 - 4, &inb::msg::mixed_loop});
  for (Case& c : cases) {
    const int64_t nt = c.g.nt();
    Column animal(nt + 1), a(nt + 1), b(nt + 1), path(nt + 1);
    for (int64_t k = 1; k <= nt; ++k) animal[k] = k;  // input positions; 4 added parents before the file
    inb::Io io = inb::Io::in_memory("");
    std::string console;
    try {
      inb::prep::check_loops(io, nt, 4, animal, c.g.sire, c.g.dam, a, b, path);
    } catch (const inb::RunStop& stop) {
      EXPECT_EQ(stop.status, inb::exit_reported) << c.name;
      console = io.console_text();
    }
    if (c.row == 0) {
      EXPECT_EQ(io.console_text(), "") << c.name;
      continue;
    }
    inb::Io want = inb::Io::in_memory("");
    try {
      inb::prep::report_loop(want, c.row, *c.text);
    } catch (const inb::RunStop&) {
    }
    EXPECT_EQ(console, want.console_text()) << c.name;
  }
}

TEST(LoopCheck, LongLines) {
  for (int64_t known : {998, 999, 1000, 1001, 1010}) {
    for (int64_t loop : {0, 1, 2, 7}) {
      for (bool upwards : {true, false}) {
        const int64_t extra = 5;
        const int64_t line = known + 1;
        Graph g(extra + line);
        // Line position q = 0 (youngest) .. known; its code:
        auto code = [&](int64_t q) { return extra + (upwards ? q + 1 : line - q); };
        for (int64_t q = 0; q < known; ++q) g.sire[code(q)] = code(q + 1);
        if (loop > 0) g.sire[code(known)] = code(known - (loop - 1));
        for (int64_t e = 1; e <= extra; ++e) g.sire[e] = code(e * 7);
        expect_same(g, "known " + std::to_string(known) + " loop " + std::to_string(loop) +
                           (upwards ? " up" : " down"));
        if (loop == 0) {
          EXPECT_EQ(fast(g).line, inb::reference::Line::none);
        }
      }
    }
  }
}

// Random pedigrees, mostly parents before offspring, with a few links that
// point forward and so may close loops along either line.
TEST(LoopCheck, RandomPedigrees) {
  inb::testing::Random r(20240611);
  int found = 0;
  for (int round = 0; round < 3000; ++round) {
    const int64_t nt = 1 + r.below(round % 10 == 0 ? 400 : 40);
    const int forward = static_cast<int>(r.below(30));
    const int unknown = static_cast<int>(r.below(60));
    Graph g(nt);
    for (int64_t c = 1; c <= nt; ++c) {
      for (Column* p : {&g.sire, &g.dam}) {
        if (r.chance(unknown)) continue;
        (*p)[c] = r.chance(forward) || c == 1 ? 1 + r.below(nt) : 1 + r.below(c - 1);
      }
    }
    expect_same(g, "round " + std::to_string(round));
    if (fast(g).line != inb::reference::Line::none) ++found;
  }
  EXPECT_GT(found, 1000);  // the rounds do exercise loops
}

}  // namespace
