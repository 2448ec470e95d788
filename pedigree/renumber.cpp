// The coding: every animal gets the code at which it stands when its parents
// come before it.  A file in order of birth keeps its positions; from each
// position whose sire or dam stands at or after it, the rest of the pedigree
// is renumbered by the later of the two parent positions.
#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include "pedigree/insort_steps.hpp"
#include "pedigree/progress.hpp"
#include "support/console/messages.hpp"
#include "support/sorting/qsort.hpp"
#include "support/system/parallel.hpp"

namespace inb::prep {
namespace {

// Moves the rows from i0 on into the order given by scratch(i0 .. nt) (the
// old position of the row for each new one) and maps every parent position
// of those rows from old to new.  The keys and, until it is filled, the code
// map are buffers here: four passes over the rows, each in pieces.
void move_rows(std::int64_t i0, std::int64_t nt, Column animal, Column sire, Column dam, Column scratch, Column key,
               Column code_map) {
  in_pieces(i0, nt, [&](std::int64_t a, std::int64_t b) {
    for (std::int64_t k = a; k <= b; ++k) {
      key[k] = sire[scratch[k]];
      code_map[k] = dam[scratch[k]];
    }
  });
  in_pieces(i0, nt, [&](std::int64_t a, std::int64_t b) {
    for (std::int64_t k = a; k <= b; ++k) {
      sire[k] = key[k];
      dam[k] = code_map[k];
      key[k] = animal[scratch[k]];
    }
  });
  // Old position to new, for the moved rows only: a position before i0 maps
  // to itself (its parents stand before i0 too).
  in_pieces(i0, nt, [&](std::int64_t a, std::int64_t b) {
    for (std::int64_t k = a; k <= b; ++k) {
      animal[k] = key[k];
      code_map[scratch[k]] = k;
    }
  });
  in_pieces(i0, nt, [&](std::int64_t a, std::int64_t b) {
    for (std::int64_t j = a; j <= b; ++j) {
      if (sire[j] >= i0) sire[j] = code_map[sire[j]];
      if (dam[j] >= i0) dam[j] = code_map[dam[j]];
    }
  });
}

// When only one order of the rows from i0 on puts every parent before its
// offspring, that order is where the renumberings of the pass end: each of
// them leaves the row at its position in order, the rows before it never
// move again, and without a loop every row ends in order.  The order is then
// taken at once (a line of sires listed youngest first would otherwise take
// a renumbering, and a sort of the rest, for every animal).  It is the only
// one when exactly one row at a time has all its parents placed.  Returns
// false, changing nothing, for any other pedigree (and when there is no room
// for the lists of offspring).
bool take_only_order(std::int64_t i0, std::int64_t nt, Column animal, Column sire, Column dam, Column scratch,
                     Column key, Column code_map) {
  std::int64_t first = 0, without = 0;
  for (std::int64_t j = i0; j <= nt && without < 2; ++j)
    if (sire[j] < i0 && dam[j] < i0) {
      first = j;
      ++without;
    }
  if (without != 1) return false;

  // Offspring lists by row, relative to i0: row r is linked to its sire as
  // 2r+1 and to its dam as 2r+2 (0 ends a list); `waiting` counts the
  // parents of a row not yet placed.
  const auto rows = static_cast<std::size_t>(nt - i0 + 1);
  std::vector<std::uint32_t> head, next_as_sire, next_as_dam, waiting;
  try {
    head.assign(rows, 0);
    next_as_sire.assign(rows, 0);
    next_as_dam.assign(rows, 0);
    waiting.assign(rows, 0);
  } catch (const std::bad_alloc&) {
    return false;
  }
  constexpr std::uint32_t none = 0;
  for (std::int64_t j = i0; j <= nt; ++j) {
    const auto r = static_cast<std::uint32_t>(j - i0);
    if (sire[j] >= i0) {
      next_as_sire[r] = head[sire[j] - i0];
      head[sire[j] - i0] = 2 * r + 1;
      ++waiting[r];
    }
    if (dam[j] >= i0) {
      next_as_dam[r] = head[dam[j] - i0];
      head[dam[j] - i0] = 2 * r + 2;
      ++waiting[r];
    }
  }
  std::int64_t current = first;
  for (std::int64_t k = i0;; ++k) {
    scratch[k] = current;
    if (k == nt) break;
    std::int64_t ready = 0, count = 0;
    for (std::uint32_t link = head[current - i0]; link != none;) {
      const std::uint32_t r = (link - 1) / 2;
      const bool as_sire = (link - 1) % 2 == 0;
      link = as_sire ? next_as_sire[r] : next_as_dam[r];
      if (--waiting[r] == 0) {
        ready = i0 + r;
        ++count;
      }
    }
    if (count != 1) return false;  // another order too, or a loop
    current = ready;
  }
  move_rows(i0, nt, animal, sire, dam, scratch, key, code_map);
  return true;
}

// The offspring of each row of a tail i0 .. nt among its rows, relative to
// i0: those of row r are child[first_child[r] .. first_child[r+1] - 1], each
// offspring once per parent in the tail, in ascending order.
struct TailOffspring {
  std::vector<std::uint32_t> first_child, child;
  std::size_t rows() const { return first_child.size() - 1; }
  // Throws std::bad_alloc when the lists cannot be had.
  void build(std::int64_t i0, std::int64_t nt, Column sire, Column dam) {
    const auto rows = static_cast<std::size_t>(nt - i0 + 1);
    auto at = [i0](std::int64_t p) { return static_cast<std::size_t>(p - i0); };
    first_child.assign(rows + 1, 0);
    for (std::int64_t j = i0; j <= nt; ++j)
      for (std::int64_t parent : {sire[j], dam[j]})
        if (parent >= i0) ++first_child[at(parent) + 1];
    for (std::size_t r = 0; r < rows; ++r) first_child[r + 1] += first_child[r];
    child.assign(first_child[rows], 0);
    std::vector<std::uint32_t> fill(first_child.begin(), first_child.end() - 1);
    for (std::int64_t j = i0; j <= nt; ++j)
      for (std::int64_t parent : {sire[j], dam[j]})
        if (parent >= i0) child[fill[at(parent)]++] = static_cast<std::uint32_t>(at(j));
  }
};

// Lines of sires listed youngest first, their rows in turn, make every
// renumbering of the same shape: the tail is the rows still waiting for a
// parent, in ascending order of their later parent, followed by a block of
// rows whose parents all stand before the tail, their keys all different.
// All keys of such a tail differ, so the sort has one result: the block,
// in ascending order of key, moves to the front, and the waiting rows keep
// their order one block further on.  The next renumbering starts right
// after the block (the first waiting row's parent stands after it), and its
// tail has the same shape when the rows that the block's move leaves without
// a waiting parent are again a block at the end, of different keys, and the
// others are still in ascending order of their later waiting parent (each
// renumbering moves every waiting row by the same count, so only the
// offspring of the block can change their place in that order).
//
// take_blocks follows such renumberings one after another without moving
// any row: where a waiting row will stand is its position plus the rows
// placed so far, and each step looks only at the block and its offspring.
// When the shape is lost, the rows are moved to where the renumberings
// made so far have left them, and the coding goes on as usual from there.
// Returns the renumberings made; 0, changing nothing, when the tail at i0
// does not have the shape (or there is no room for the offspring lists).
std::int64_t take_blocks(std::int64_t i0, std::int64_t nt, Column animal, Column sire, Column dam, Column scratch,
                         Column key, Column code_map) {
  auto key_of = [&](std::int64_t j) { return std::max(sire[j], dam[j]); };
  // The shape of the first renumbering: the block from b on.
  std::int64_t b = nt + 1;
  while (b > i0 && key_of(b - 1) < i0) --b;
  if (b > nt || b == i0) return 0;
  for (std::int64_t j = i0; j < b; ++j)
    if (key_of(j) < i0 || (j > i0 && key_of(j) <= key_of(j - 1))) return 0;

  auto at = [i0](std::int64_t p) { return static_cast<std::size_t>(p - i0); };
  // The later waiting parent of each waiting row (0 when none is left), and
  // the position given to each row placed (0 while it waits).
  TailOffspring offspring;
  std::vector<std::int64_t> waiting_key, placed_at;
  std::vector<std::pair<std::int64_t, std::int64_t>> block;  // (key, row)
  std::vector<std::int64_t> changed;
  try {
    offspring.build(i0, nt, sire, dam);
    waiting_key.assign(offspring.rows(), 0);
    placed_at.assign(offspring.rows(), 0);
  } catch (const std::bad_alloc&) {
    return 0;
  }
  const std::vector<std::uint32_t>& first_child = offspring.first_child;
  const std::vector<std::uint32_t>& child = offspring.child;

  // Rows placed stand at i0 .. i0 + placed - 1; the block is rows
  // block_lo .. block_hi; rows i0 .. unplaced_end are not placed yet (the
  // block excluded).
  std::int64_t placed = 0, block_lo = b, block_hi = nt, unplaced_end = b - 1, renumberings = 0;
  auto waiting_parent = [&](std::int64_t j) {
    std::int64_t k = 0;
    for (std::int64_t parent : {sire[j], dam[j]})
      if (parent >= i0 && parent <= unplaced_end) k = std::max(k, parent);
    return k;
  };
  for (bool first = true;; first = false) {
    // The block goes to the front: sorted by a renumbering while rows wait
    // after it, else taken by the scan as it stands.
    const bool sort = unplaced_end >= i0;
    block.clear();
    for (std::int64_t j = block_lo; j <= block_hi; ++j) {
      std::int64_t k = 0;
      for (std::int64_t parent : {sire[j], dam[j]}) k = std::max(k, parent < i0 ? parent : placed_at[at(parent)]);
      block.emplace_back(k, j);
    }
    if (sort) {
      std::sort(block.begin(), block.end());
      bool distinct = true;
      for (std::size_t k = 1; k < block.size(); ++k) distinct = distinct && block[k].first != block[k - 1].first;
      if (!distinct) break;  // equal keys: their order is the sort's to give
      ++renumberings;
    }
    for (const auto& kj : block) placed_at[at(kj.second)] = i0 + placed++;
    if (!sort) break;  // every row placed

    // The later waiting parent of every row not placed the first time, else
    // of the block's offspring, whose parents have left.
    changed.clear();
    if (first) {
      for (std::int64_t j = i0; j <= unplaced_end; ++j) changed.push_back(j);
    } else {
      for (const auto& kj : block)
        for (std::uint32_t e = first_child[at(kj.second)]; e < first_child[at(kj.second) + 1]; ++e)
          if (placed_at[child[e]] == 0) changed.push_back(i0 + child[e]);
      std::sort(changed.begin(), changed.end());
      changed.erase(std::unique(changed.begin(), changed.end()), changed.end());
    }
    for (std::int64_t c : changed) waiting_key[at(c)] = waiting_parent(c);
    // Those left without a waiting parent are the next block and must be the
    // last rows; the others must stay in ascending order of that parent.
    std::int64_t ready = 0;
    for (std::int64_t c : changed) ready += waiting_key[at(c)] == 0;
    const std::int64_t next_lo = unplaced_end - ready + 1;
    bool shape = ready > 0;
    for (std::int64_t c : changed) {
      if ((waiting_key[at(c)] == 0) != (c >= next_lo)) shape = false;
      if (c >= next_lo) continue;
      if (c > i0 && waiting_key[at(c - 1)] >= waiting_key[at(c)]) shape = false;
      if (c + 1 < next_lo && waiting_key[at(c)] >= waiting_key[at(c + 1)]) shape = false;
    }
    if (!shape) break;
    block_lo = next_lo;
    block_hi = unplaced_end;
    unplaced_end = next_lo - 1;
  }
  if (renumberings == 0) return 0;

  // The rows where the renumberings made have left them: those placed, then
  // the waiting ones in their order.
  for (std::int64_t j = i0; j <= nt; ++j) {
    const std::int64_t to = placed_at[at(j)] != 0 ? placed_at[at(j)] : j + placed;
    scratch[to] = j;
  }
  move_rows(i0, nt, animal, sire, dam, scratch, key, code_map);
  return renumberings;
}

// --- renumberings of packed rows ----------------------------------------------
// While one renumbering follows another, the rows from the first
// out-of-order position on are held packed: a row's sire and dam positions
// in one value, its key and position in another, which the sort moves as one
// (iqsort_high: the same exchanges as the sort of the keys with the
// positions along).  A renumbering is then a sort, one pass that gathers the
// rows into their new order (and notes where each went), and one that maps
// their parents, takes the next keys and finds the next position out of
// order.  Positions must fit in 31 bits.
constexpr std::int64_t packable = std::int64_t{1} << 31;
// Rows ahead whose scattered reads are asked for early.
constexpr std::int64_t ahead = 64;
// The smallest piece of a renumbering's passes on a thread of its own (a
// deep pedigree renumbers short tails many thousand times).
constexpr std::int64_t pass_piece = 8192;

inline std::int64_t pack(std::int64_t high, std::int64_t low) {
  return static_cast<std::int64_t>(static_cast<std::uint64_t>(high) << 32 | static_cast<std::uint64_t>(low));
}
inline std::int64_t low_of(std::int64_t v) { return v & 0xffffffff; }
inline std::int64_t high_of(std::int64_t v) { return v >> 32; }

struct PackedRun {
  std::int64_t made = 0;  // renumberings
  std::int64_t next = 0;  // the next position out of order; nt + 1 when none
};

// Renumberings from position i0 on (out of order), at most `most`, each from
// the next position out of order; stops early when every row is in order.
// The work arrays hold the packed tail: key the sort's values (key, position),
// scratch the parents (dam, sire), code_map the rows gathered by a
// renumbering; the tail of dam holds their animal values meanwhile, and that
// of sire the map from old position to new.  Leaves animal, sire, dam as
// that many renumberings do.
PackedRun renumber_packed(std::int64_t i0, std::int64_t nt, std::int64_t most, Column animal, Column sire,
                          Column dam, Column scratch, Column key, Column code_map, KeyStamps& stamps,
                          Progress* progress) {
  std::int64_t* const sk = key.data();
  std::int64_t* const parents = scratch.data();
  std::int64_t* const moved = code_map.data();
  std::int64_t* const moved_animal = dam.data();
  std::int64_t* const where = sire.data();
  std::int64_t* const ani = animal.data();
  in_pieces(i0, nt, [&](std::int64_t a, std::int64_t b) {
    for (std::int64_t j = a; j <= b; ++j) {
      parents[j] = pack(dam[j], sire[j]);
      sk[j] = pack(std::max(sire[j], dam[j]), j);
    }
  });
  PackedRun run;
  for (std::int64_t at = i0;;) {
    if (!stamps.sort_packed_if_distinct(at, nt, key, sire)) iqsort_high(at, nt, key);
    ++run.made;
    // The rows into their new order; where each old position went.
    parallel::in_pieces(at, nt, pass_piece, [&](std::int64_t a, std::int64_t b) {
      for (std::int64_t k = a; k <= b; ++k) {
        if (k + ahead <= b) {
          const std::int64_t later = low_of(sk[k + ahead]);
          __builtin_prefetch(parents + later);
          __builtin_prefetch(ani + later);
        }
        const std::int64_t old = low_of(sk[k]);
        moved[k] = parents[old];
        moved_animal[k] = ani[old];
        where[old] = k;
      }
    });
    // Parents from old positions to new (those before `at` did not move),
    // the keys of the next renumbering, and the first row out of order.
    std::atomic<std::int64_t> first{nt + 1};
    const std::int64_t from = at;
    parallel::in_pieces(at, nt, pass_piece, [&](std::int64_t a, std::int64_t b) {
      std::int64_t mine = nt + 1;
      for (std::int64_t k = a; k <= b; ++k) {
        // The earlier parent is anywhere; the later one, by which the rows
        // were sorted, comes in ascending order.
        if (k + ahead <= b) {
          const std::int64_t later = moved[k + ahead];
          __builtin_prefetch(where + std::min(low_of(later), high_of(later)));
        }
        const std::int64_t v = moved[k];
        std::int64_t s = low_of(v), d = high_of(v);
        if (s >= from) s = where[s];
        if (d >= from) d = where[d];
        parents[k] = pack(d, s);
        ani[k] = moved_animal[k];
        sk[k] = pack(std::max(s, d), k);
        if (mine > nt && k > from && (s >= k || d >= k)) mine = k;
      }
      for (std::int64_t f = first.load(std::memory_order_relaxed);
           mine < f && !first.compare_exchange_weak(f, mine, std::memory_order_relaxed);) {
      }
    });
    run.next = first.load();
    if (run.next > nt || run.made == most) break;
    at = run.next;
    if (progress != nullptr && progress->is_due())
      progress->note("putting parents before their offspring, " + std::to_string(at - 1) + " of " +
                     std::to_string(nt) + " animals placed");
  }
  in_pieces(i0, nt, [&](std::int64_t a, std::int64_t b) {
    for (std::int64_t j = a; j <= b; ++j) {
      sire[j] = low_of(parents[j]);
      dam[j] = high_of(parents[j]);
    }
  });
  return run;
}

}  // namespace

bool KeyStamps::sort_packed_if_distinct(std::int64_t i0, std::int64_t nt, Column packed, Column where) {
  const auto size = static_cast<std::size_t>(nt) + 1;
  if (!stamp_) {
    stamp_.reset(static_cast<std::uint32_t*>(std::calloc(size, sizeof(std::uint32_t))));
    if (!stamp_) return false;
  }
  if (++round_ == 0) {
    std::fill(stamp_.get(), stamp_.get() + size, 0);
    round_ = 1;
  }
  // As sort_if_distinct, with the position of each row in the low half of
  // its value (packed(j) holds j there).
  below_.clear();
  for (std::int64_t j = i0; j <= nt; ++j) {
    const std::int64_t k = packed[j] >> 32;
    if (stamp_[k] == round_) return false;
    stamp_[k] = round_;
    if (k < i0)
      below_.emplace_back(k, j);
    else
      where[k] = packed[j];
  }
  std::sort(below_.begin(), below_.end());
  std::int64_t at = i0;
  for (const auto& [k, j] : below_) packed[at++] = pack(k, j);
  for (std::int64_t k = i0; k <= nt; ++k)
    if (stamp_[k] == round_) packed[at++] = where[k];
  return true;
}

bool KeyStamps::sort_if_distinct(std::int64_t i0, std::int64_t nt, Column key, Column scratch, Column code_map) {
  // Zeroed memory from the system: only the pages of keys met are touched,
  // so a pedigree whose keys repeat soon costs next to nothing.
  const auto size = static_cast<std::size_t>(nt) + 1;
  if (!stamp_) {
    stamp_.reset(static_cast<std::uint32_t*>(std::calloc(size, sizeof(std::uint32_t))));
    if (!stamp_) return false;
  }
  if (++round_ == 0) {  // the stamps went round: start them again
    std::fill(stamp_.get(), stamp_.get() + size, 0);
    round_ = 1;
  }
  // Each key is stamped with this round; a key met twice ends the attempt.
  // Keys at or after i0 note their row in code_map (free until the rows are
  // moved); the keys before i0 (rows whose parents are all placed) are few
  // and sorted apart.
  below_.clear();
  for (std::int64_t j = i0; j <= nt; ++j) {
    const std::int64_t k = key[j];
    if (stamp_[k] == round_) return false;
    stamp_[k] = round_;
    if (k < i0)
      below_.emplace_back(k, j);
    else
      code_map[k] = j;
  }
  std::sort(below_.begin(), below_.end());
  std::int64_t at = i0;
  for (const auto& [k, j] : below_) {
    key[at] = k;
    scratch[at++] = j;
  }
  for (std::int64_t k = i0; k <= nt; ++k)
    if (stamp_[k] == round_) {
      key[at] = k;
      scratch[at++] = code_map[k];
    }
  return true;
}

void renumbering_notice(Io& io) {
  io.writefree(console_out);
  io.writefixed(console_out, layouts::A_A, {msg::renumber_notice1, msg::renumber_notice2});
  io.writefree(console_out);
}

void renumber_from(std::int64_t i0, std::int64_t nt, Column animal, Column sire, Column dam, Column scratch,
                   Column key, Column code_map, KeyStamps* stamps) {
  in_pieces(i0, nt, [&](std::int64_t a, std::int64_t b) {
    for (std::int64_t j = a; j <= b; ++j) {
      scratch[j] = j;
      key[j] = std::max(sire[j], dam[j]);
    }
  });
  // Rows with equal keys take the order that this sort leaves them in; the
  // codes depend on it.  The sort compares keys only, so the old positions
  // alone are moved along and the rows follow them afterwards (the keys are
  // not needed after the sort and hold each column in turn).
  if (stamps == nullptr || !stamps->sort_if_distinct(i0, nt, key, scratch, code_map))
    iqsort(static_cast<std::int32_t>(i0), static_cast<std::int32_t>(nt), 2, key, scratch);
  move_rows(i0, nt, animal, sire, dam, scratch, key, code_map);
}

Coding code_animals(Io& io, std::int64_t nt, std::int32_t nadd, Column animal, Column sire, Column dam,
                    Column scratch, Column key, Column code_map, ConstColumn added, Progress* progress) {
  for (std::int64_t p = 1; p <= nt; ++p) animal[p] = p;
  Coding done;
  KeyStamps stamps;
  for (std::int64_t i = 1; i <= nt; ++i) {
    if (sire[i] < i && dam[i] < i) continue;
    if (done.renumberings == 0 && !done.only_order) renumbering_notice(io);
    // A coding that renumbers for long says how far it has come (asked at
    // each renumbering, which costs far more than reading the clock).
    if (progress != nullptr && progress->is_due())
      progress->note("putting parents before their offspring, " + std::to_string(i - 1) + " of " +
                     std::to_string(nt) + " animals placed");
    // Whether the rest has a single order, or the shape of lines listed
    // youngest first, is asked at the 1st, 2nd, 4th, 8th, ... renumbering:
    // each asking costs about what a renumbering does.
    const std::int64_t asked = done.renumberings + 1;
    if ((asked & (asked - 1)) == 0) {
      if (take_only_order(i, nt, animal, sire, dam, scratch, key, code_map)) {
        done.only_order = true;
        continue;
      }
      if (const std::int64_t made = take_blocks(i, nt, animal, sire, dam, scratch, key, code_map); made > 0) {
        done.renumberings += made;
        done.in_blocks += made;
        continue;
      }
    }
    if (nt < packable) {
      // Renumberings one after another until the next asking.
      const auto next_asked = static_cast<std::int64_t>(std::bit_ceil(static_cast<std::uint64_t>(asked) + 1));
      const PackedRun run =
          renumber_packed(i, nt, next_asked - asked, animal, sire, dam, scratch, key, code_map, stamps, progress);
      done.renumberings += run.made;
      i = run.next - 1;
      continue;
    }
    ++done.renumberings;
    renumber_from(i, nt, animal, sire, dam, scratch, key, code_map, &stamps);
  }
  for (std::int32_t i = 1; i <= nadd; ++i) animal[i] = added[i];
  return done;
}

}  // namespace inb::prep
