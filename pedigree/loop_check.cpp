// The loop check after the coding: no animal may be its own ancestor along a
// pure sire line (sire of sire of ...) or a pure dam line, and no parent code
// may be the animal's own code or larger (a loop through sire and dam links).
//
// A pure line from code c either ends at an unknown parent or runs into a
// loop; the animal reported for a line that runs into one is the first code
// of the loop that the walk from c reaches (the first code the walk meets a
// second time).  Every line is followed once, and what is learnt about a code
// is kept for every line that passes through it, so the check costs O(nt)
// however long the lines are.
#include <atomic>

#include "pedigree/insort_steps.hpp"
#include "support/console/messages.hpp"

namespace inb::prep {
namespace {

// state(c): the code at which the line from c enters its loop (c itself for
// a code on the loop), 0 when the line ends at an unknown parent; while the
// walk is under way, unvisited and -2 - (index in path) for codes on the
// walk.
constexpr std::int64_t unvisited = -1;

void follow_lines(std::int64_t nt, ConstColumn parent, Column state, Column path) {
  for (std::int64_t c = 1; c <= nt; ++c) state[c] = unvisited;
  for (std::int64_t start = 1; start <= nt; ++start) {
    if (state[start] != unvisited) continue;
    std::int64_t depth = 0;  // codes on the walk: path[1 .. depth]
    std::int64_t c = start;
    std::int64_t outcome;    // what every code of the walk before `settled` learns
    std::int64_t settled;    // path[settled + 1 .. depth] already have their state
    for (;;) {
      if (c == 0) {
        outcome = 0;
        settled = depth;
        break;
      }
      const std::int64_t s = state[c];
      if (s == unvisited) {
        path[++depth] = c;
        state[c] = -2 - depth;
        c = parent[c];
      } else if (s < unvisited) {
        // Back at a code of this walk: from it on the walk is a loop.
        const std::int64_t first = -2 - s;
        for (std::int64_t k = first; k <= depth; ++k) state[path[k]] = path[k];
        outcome = c;
        settled = first - 1;
        break;
      } else {
        outcome = s;  // into a line already followed
        settled = depth;
        break;
      }
    }
    for (std::int64_t k = 1; k <= settled; ++k) state[path[k]] = outcome;
  }
}

}  // namespace

void report_loop(Io& io, std::int64_t row, const Message& what) {
  io.writefree(console_out);
  io.writefixed(console_out, layouts::A_I10_A_A, {msg::loop_row_head, row, msg::loop_row_tail, what});
  io.writefree(console_out);
  io.stoprun(exit_reported);
}

LoopFinding find_pure_loop(std::int64_t nt, ConstColumn sire, ConstColumn dam, Column sire_state, Column dam_state,
                           Column path) {
  follow_lines(nt, sire, sire_state, path);
  follow_lines(nt, dam, dam_state, path);
  for (std::int64_t c = 1; c <= nt; ++c) {
    if (sire_state[c] > 0) return {LoopLine::sire, sire_state[c]};
    if (dam_state[c] > 0) return {LoopLine::dam, dam_state[c]};
  }
  return {};
}

LoopFinding find_mixed_loop(std::int64_t nt, ConstColumn sire, ConstColumn dam) {
  for (std::int64_t c = 1; c <= nt; ++c)
    if (sire[c] >= c || dam[c] >= c) return {LoopLine::mixed, c};
  return {};
}

void check_loops(Io& io, std::int64_t nt, std::int32_t nadd, ConstColumn animal, ConstColumn sire, ConstColumn dam,
                 Column sire_state, Column dam_state, Column path) {
  // When every parent code is below its animal's code, every line goes down
  // to an unknown parent and neither check can find anything: one look at
  // the codes, on several threads, is the whole check.
  std::atomic<bool> in_order{true};
  in_pieces(1, nt, [&](std::int64_t a, std::int64_t b) {
    for (std::int64_t c = a; c <= b; ++c)
      if (sire[c] >= c || dam[c] >= c) {
        in_order.store(false, std::memory_order_relaxed);
        return;
      }
  });
  if (in_order.load()) return;
  LoopFinding found = find_pure_loop(nt, sire, dam, sire_state, dam_state, path);
  if (found.line == LoopLine::none) found = find_mixed_loop(nt, sire, dam);
  switch (found.line) {
    case LoopLine::none:
      return;
    case LoopLine::sire:
      report_loop(io, animal[found.code] - nadd, msg::sire_loop);
    case LoopLine::dam:
      report_loop(io, animal[found.code] - nadd, msg::dam_loop);
    case LoopLine::mixed:
      report_loop(io, animal[found.code] - nadd, msg::mixed_loop);
  }
}

}  // namespace inb::prep
