// The search for loops before the coding: whether some animal of the file is
// its own ancestor, and if so which file row the report names and which
// loop through it the listing on standard error shows.
//
// Only positions from the first one out of order on can lie on a loop: a
// position before it has parents at smaller positions, whose parents are
// smaller still, so no walk from it comes back.  Links to parents before that
// position are left out of every search below.  Every search is iterative
// (a loop may be millions of animals long) and linear in the number of
// animals; the work arrays are those of the coding, which runs only when
// there is no loop.
#include <algorithm>
#include <atomic>
#include <mutex>
#include <utility>
#include <array>
#include <cstdint>
#include <limits>
#include <string>

#include <vector>

#include "pedigree/insort_steps.hpp"
#include "support/console/diagnostic_text.hpp"
#include "support/console/messages.hpp"
#include "support/system/parallel.hpp"
#include "support/system/platform.hpp"

namespace inb::prep {
namespace {

// The parent of position v along `link` (sire, dam), 0 when it is unknown or
// stands before `first` (and so is on no loop).
struct Links {
  std::int64_t first;
  ConstColumn sire, dam;
  std::int64_t parent(std::int64_t v, int link) const {
    const std::int64_t p = link == 0 ? sire[v] : dam[v];
    return p >= first ? p : 0;
  }
};

// Kahn's algorithm from the youngest end: positions without offspring are
// taken away, then those whose offspring have all gone, and so on, following
// the links given by `use` (bit 0 sire, bit 1 dam).  What stays is every
// position on a loop of those links and every ancestor of one; with a single
// kind of link (each position has at most one parent along it) only the
// positions on a loop stay.  Returns the first position that stays, 0 when
// none does.  offspring, ready: scratch of indices first .. nt.
//
// The positions are taken away a generation at a time (those whose last
// offspring went in the generation before), a large generation on several
// threads: the counts are then changed atomically, and the positions that
// each thread frees join the next generation in the order of the threads'
// pieces.  What stays does not depend on the order in which they are taken.
std::int64_t first_left_by_kahn(const Links& g, std::int64_t nt, unsigned use, Column offspring, Column ready) {
  const std::int64_t first = g.first;
  using Count = std::atomic_ref<std::int64_t>;
  in_pieces(first, nt,
            [&](std::int64_t a, std::int64_t b) { std::fill(offspring.data() + a, offspring.data() + b + 1, 0); });
  in_pieces(first, nt, [&](std::int64_t a, std::int64_t b) {
    for (std::int64_t v = a; v <= b; ++v)
      for (int link = 0; link < 2; ++link)
        if (use >> link & 1)
          if (const std::int64_t p = g.parent(v, link)) Count(offspring[p]).fetch_add(1, std::memory_order_relaxed);
  });
  // The first generation, every position without offspring, from ready(1)
  // on in ascending order: each piece counts its own, then writes them
  // after those of the pieces before it.
  const std::int64_t n = nt - first + 1;
  const auto parts = static_cast<int>(std::clamp<std::int64_t>(
      std::min<std::int64_t>(parallel::usable_threads(), n / 32768), 1, parallel::most_threads));
  auto piece = [&](int t) {
    return std::pair<std::int64_t, std::int64_t>{first + n * t / parts, first + n * (t + 1) / parts - 1};
  };
  std::vector<std::int64_t> before(static_cast<std::size_t>(parts) + 1, 0);
  parallel::for_each_task(parts, [&](int t) {
    const auto [a, b] = piece(t);
    std::int64_t c = 0;
    for (std::int64_t v = a; v <= b; ++v) c += offspring[v] == 0;
    before[static_cast<std::size_t>(t) + 1] = c;
  });
  for (std::size_t t = 1; t < before.size(); ++t) before[t] += before[t - 1];
  parallel::for_each_task(parts, [&](int t) {
    const auto [a, b] = piece(t);
    std::int64_t at = before[static_cast<std::size_t>(t)];
    for (std::int64_t v = a; v <= b; ++v)
      if (offspring[v] == 0) ready[++at] = v;
  });

  constexpr std::int64_t shared_from = 65536;  // a generation of this many positions and more on several threads
  std::int64_t head = 1, tail_at = before.back();
  while (head <= tail_at) {
    if (tail_at - head + 1 < shared_from) {
      // Small generations here, one position after another, until one of
      // them is large again.
      for (std::int64_t generation_end = tail_at; head <= tail_at;) {
        if (head > generation_end) {
          if (tail_at - head + 1 >= shared_from) break;
          generation_end = tail_at;
        }
        const std::int64_t v = ready[head++];
        for (int link = 0; link < 2; ++link)
          if (use >> link & 1)
            if (const std::int64_t p = g.parent(v, link); p != 0 && --offspring[p] == 0) ready[++tail_at] = p;
      }
      continue;
    }
    // A large generation: each piece notes the positions it frees, and the
    // notes follow the generation in the order of the pieces.
    std::vector<std::pair<std::int64_t, std::vector<std::int64_t>>> freed;
    std::mutex freed_lock;
    in_pieces(head, tail_at, [&](std::int64_t a, std::int64_t b) {
      std::vector<std::int64_t> mine;
      for (std::int64_t h = a; h <= b; ++h) {
        const std::int64_t v = ready[h];
        for (int link = 0; link < 2; ++link)
          if (use >> link & 1)
            if (const std::int64_t p = g.parent(v, link);
                p != 0 && Count(offspring[p]).fetch_sub(1, std::memory_order_relaxed) == 1)
              mine.push_back(p);
      }
      const std::lock_guard<std::mutex> hold(freed_lock);
      freed.emplace_back(a, std::move(mine));
    });
    std::sort(freed.begin(), freed.end());
    head = tail_at + 1;
    for (const auto& [from, positions] : freed) {
      std::copy(positions.begin(), positions.end(), ready.data() + tail_at + 1);
      tail_at += static_cast<std::int64_t>(positions.size());
    }
  }
  if (tail_at == nt - first + 1) return 0;
  for (std::int64_t v = first; v <= nt; ++v)
    if (offspring[v] != 0) return v;
  return 0;
}

// Tarjan's strongly connected components, with an explicit stack: the first
// position that shares a component with another position (so lies on a
// loop).  order(v): 0 not reached yet, else the order in which v was reached;
// low(v): the smallest order reachable from v's subtree through positions
// still on the component stack, `done` once v's component is complete;
// members: the component stack; calls: the walk, as 4 v + the next link.
std::int64_t first_on_any_loop(const Links& g, std::int64_t nt, Column order, Column low, Column members,
                               Column calls) {
  constexpr std::int64_t done = std::numeric_limits<std::int64_t>::max();
  const std::int64_t first = g.first;
  std::fill(order.data() + first, order.data() + nt + 1, 0);
  std::int64_t reached = 0, on_stack = 0, best = 0;
  for (std::int64_t root = first; root <= nt; ++root) {
    if (order[root] != 0) continue;
    std::int64_t depth = 0;
    auto enter = [&](std::int64_t v) {
      order[v] = low[v] = ++reached;
      members[++on_stack] = v;
      calls[++depth] = 4 * v;
    };
    enter(root);
    while (depth > 0) {
      const std::int64_t v = calls[depth] / 4;
      const int link = static_cast<int>(calls[depth] % 4);
      if (link < 2) {
        ++calls[depth];
        const std::int64_t p = g.parent(v, link);
        if (p == 0) continue;
        if (order[p] == 0) {
          enter(p);
        } else if (low[p] != done) {
          low[v] = std::min(low[v], order[p]);
        }
        continue;
      }
      // All links of v followed.
      --depth;
      if (depth > 0) {
        const std::int64_t u = calls[depth] / 4;
        if (low[v] != done) low[u] = std::min(low[u], low[v]);
      }
      if (low[v] == order[v]) {
        std::int64_t smallest = v, size = 0;
        for (;;) {
          const std::int64_t w = members[on_stack--];
          low[w] = done;
          smallest = std::min(smallest, w);
          ++size;
          if (w == v) break;
        }
        const bool own_parent = g.parent(v, 0) == v || g.parent(v, 1) == v;
        if ((size > 1 || own_parent) && (best == 0 || smallest < best)) best = smallest;
      }
    }
  }
  return best;
}

// The message of a finding, and the link that a listing follows from an
// animal to the next (for a mixed loop, whichever parent the next animal is).
const Message& loop_text(LoopLine line) {
  return line == LoopLine::sire ? msg::sire_loop : line == LoopLine::dam ? msg::dam_loop : msg::mixed_loop;
}

bool next_is_dam(LoopLine line, ConstColumn sire, std::int64_t v, std::int64_t next) {
  if (line == LoopLine::sire) return false;
  if (line == LoopLine::dam) return true;
  return sire[v] != next;
}

}  // namespace

std::int64_t first_out_of_order(std::int64_t nt, ConstColumn sire, ConstColumn dam) {
  for (std::int64_t i = 1; i <= nt; ++i)
    if (sire[i] >= i || dam[i] >= i) return i;
  return 0;
}

LoopFinding find_loop_before_coding(std::int64_t nt, ConstColumn sire, ConstColumn dam, const LoopWork& w) {
  const std::int64_t first = first_out_of_order(nt, sire, dam);
  if (first == 0) return {};
  const Links g{first, sire, dam};
  if (first_left_by_kahn(g, nt, 3, w.a, w.b) == 0) return {};
  const std::int64_t on_sire = first_left_by_kahn(g, nt, 1, w.a, w.b);
  const std::int64_t on_dam = first_left_by_kahn(g, nt, 2, w.a, w.b);
  if (on_sire != 0 && (on_dam == 0 || on_sire <= on_dam)) return {LoopLine::sire, on_sire};
  if (on_dam != 0) return {LoopLine::dam, on_dam};
  return {LoopLine::mixed, first_on_any_loop(g, nt, w.a, w.b, w.c, w.d)};
}

std::int64_t shortest_loop(std::int64_t nt, ConstColumn sire, ConstColumn dam, LoopFinding found, Column from,
                           Column path) {
  const std::int64_t start = found.code;
  const Links g{first_out_of_order(nt, sire, dam), sire, dam};
  const unsigned use = found.line == LoopLine::sire ? 1u : found.line == LoopLine::dam ? 2u : 3u;
  // Breadth first from the start along parent links: from(p) = 2 u + 2 when
  // p was first reached from u, 0 when not reached; the start holds 1.
  std::fill(from.data() + g.first, from.data() + nt + 1, 0);
  from[start] = 1;
  path[1] = start;
  std::int64_t last = 0;  // the animal whose parent is the start
  for (std::int64_t head = 1, tail = 1; head <= tail && last == 0; ++head) {
    const std::int64_t u = path[head];
    for (int link = 0; link < 2 && last == 0; ++link) {
      if (!(use >> link & 1)) continue;
      const std::int64_t p = g.parent(u, link);
      if (p == start) {
        last = u;
      } else if (p != 0 && from[p] == 0) {
        from[p] = 2 * u + 2;
        path[++tail] = p;
      }
    }
  }
  if (last == 0) return 0;  // not on a loop of those links
  // The walk back from the last animal to the start, counted, then written
  // into path from its end.
  std::int64_t length = 1;
  for (std::int64_t v = last; v != start; v = (from[v] - 2) / 2) ++length;
  std::int64_t k = length;
  for (std::int64_t v = last; v != start; v = (from[v] - 2) / 2) path[k--] = v;
  path[1] = start;
  return length;
}

void check_loops_before_coding(Io& io, std::int64_t nt, std::int32_t nadd, ConstColumn animal, ConstColumn sire,
                               ConstColumn dam, const LoopWork& w, std::string_view file) {
  const LoopFinding found = find_loop_before_coding(nt, sire, dam, w);
  if (found.line == LoopLine::none) return;
  renumbering_notice(io);
  const std::int64_t length = shortest_loop(nt, sire, dam, found, w.a, w.b);
  ConstColumn path = w.b;

  // The rows shown, each with its line of the file where blank lines make
  // the two differ; looked up in one pass.
  constexpr std::int64_t shown = 10;  // animals shown at each end of a long loop
  std::vector<std::int64_t> rows;
  for (std::int64_t k = 1; k <= length; ++k)
    if (length <= 2 * shown || k <= shown || k > length - shown) rows.push_back(path[k] - nadd);
  std::sort(rows.begin(), rows.end());
  rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
  std::vector<LinePlace> lines;
  if (!file.empty()) {
    const int fd = platform::open_read(std::string(file));
    if (fd >= 0) {
      lines = lines_of_records(fd, rows);
      platform::close_fd(fd);
    }
  }
  // "line 5" where the row's line differs from it, else "".
  auto line_of = [&](std::int64_t v) {
    const std::int64_t r = v - nadd;
    const auto at = static_cast<std::size_t>(std::lower_bound(rows.begin(), rows.end(), r) - rows.begin());
    return at < lines.size() && lines[at].line != r ? "line " + std::to_string(lines[at].line) : std::string();
  };
  auto row = [&](std::int64_t v) {
    const std::string line = line_of(v);
    return std::to_string(v - nadd) + (line.empty() ? "" : " (" + line + ")");
  };
  auto animal_at = [&](std::int64_t k) {
    const std::int64_t v = path[(k - 1) % length + 1];
    return "row " + row(v) + ", animal " + std::to_string(animal[v]);
  };
  const std::int64_t start = path[1];
  const std::string start_line = line_of(start);
  io.diagnostic("the pedigree has a loop: the animal in row " + std::to_string(start - nadd) + " (" +
                (start_line.empty() ? "" : start_line + ", ") + "number " + std::to_string(animal[start]) +
                ") is its own ancestor");
  io.diagnostic("one shortest loop through it, " + std::to_string(length) + (length == 1 ? " animal" : " animals") +
                ", each followed by its sire or dam on the next line:");
  for (std::int64_t k = 1; k <= length; ++k) {
    if (length > 2 * shown && k == shown + 1) {
      const std::int64_t left_out = length - 2 * shown;
      io.diagnostic("  ... " + std::to_string(left_out) + " more " + (left_out == 1 ? "animal" : "animals") +
                    " ...");
      k = length - shown + 1;
    }
    const std::int64_t v = path[k];
    const std::int64_t next = path[k % length + 1];
    io.diagnostic("  " + animal_at(k) + ": its " + (next_is_dam(found.line, sire, v, next) ? "dam" : "sire") +
                  " is");
  }
  io.diagnostic("  " + animal_at(1) + " (the first animal again)");
  io.diagnostic("at least one sire or dam number on this loop is wrong in the pedigree file; correct it and run "
                "again (a run reports one loop)");
  report_loop(io, start - nadd, loop_text(found.line));
}

}  // namespace inb::prep
