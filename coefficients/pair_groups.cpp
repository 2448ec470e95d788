#include "coefficients/pair_groups.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <new>
#include <numeric>
#include <vector>

namespace inb {
namespace {

// The ancestors looked at: those up to this many generations back.  Older
// ones are shared by nearly every animal of a population anyway.
constexpr int generations = 6;
// A run is filled from the next this many animals in line.
constexpr int window = 256;

std::size_t at(std::int64_t i) { return static_cast<std::size_t>(i); }

}  // namespace

void group_by_ancestry(const Ancestry& sub, std::span<const std::int64_t> codes, int size,
                       std::span<std::int64_t> order, std::span<std::int32_t> seen) {
  const std::size_t count = codes.size();
  std::iota(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(count), std::int64_t{0});
  if (count <= 2 || size <= 1) return;
  // Every row marked in seen is one of these (a row is noted before it is
  // marked), so that seen can be given back as it came.
  std::vector<std::int32_t> recent;
  auto unmark = [&] {
    for (std::int32_t r : recent) seen[at(r)] = -1;
  };
  try {
    // In line first by the line of sires (the larger parent code), the
    // oldest first, then by the dam: half sibs and cousins on the sire side
    // come close together.
    using Key = std::array<std::int64_t, generations + 1>;
    std::vector<Key> key(count);
    for (std::size_t k = 0; k < count; ++k) {
      std::int64_t c = codes[k];
      key[k][generations] = sub.dam[at(c)];
      for (int g = generations - 1; g >= 0; --g) key[k][at(g)] = c = sub.sire[at(c)];
    }
    std::vector<std::int64_t> line(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(count));
    std::stable_sort(line.begin(), line.end(), [&](std::int64_t x, std::int64_t y) { return key[at(x)] < key[at(y)]; });

    // Each animal's recent ancestry, itself included, every row once.
    std::vector<std::size_t> from(count + 1, 0);
    std::vector<std::int32_t> front, next;
    for (std::size_t k = 0; k < count; ++k) {
      const auto mark = static_cast<std::int32_t>(k);
      front.assign(1, static_cast<std::int32_t>(codes[k]));
      recent.push_back(front[0]);
      seen[at(front[0])] = mark;
      for (int g = 0; g < generations && !front.empty(); ++g) {
        next.clear();
        for (std::int32_t r : front)
          for (std::int64_t p : {sub.sire[at(r)], sub.dam[at(r)]})
            if (p != 0 && seen[at(p)] != mark) {
              recent.push_back(static_cast<std::int32_t>(p));
              seen[at(p)] = mark;
              next.push_back(static_cast<std::int32_t>(p));
            }
        front.swap(next);
      }
      from[k + 1] = recent.size();
    }

    // Runs filled one by one: each opens with the first animal left in line
    // and takes, from the next ones in line, the animal that adds the fewest
    // rows to what the run reaches (the first such in line), until it is
    // full.  The animals left in line are a linked list.
    std::vector<std::size_t> after(count + 1), before(count + 1);
    const std::size_t end = count;  // the list's head and tail
    for (std::size_t i = 0; i < count; ++i) {
      after[i] = i + 1;
      before[i + 1] = i;
    }
    after[end] = 0;
    before[0] = end;
    auto take = [&](std::size_t i) {
      after[before[i]] = after[i];
      before[after[i]] = before[i];
    };
    unmark();
    std::size_t placed = 0;
    for (std::int32_t run = 0; after[end] != end; ++run) {
      auto join = [&](std::size_t i) {
        take(i);
        const std::int64_t k = line[i];
        order[placed++] = k;
        for (std::size_t j = from[at(k)]; j < from[at(k) + 1]; ++j) seen[at(recent[j])] = run;
      };
      join(after[end]);
      for (int member = 1; member < size && after[end] != end; ++member) {
        std::size_t best = after[end];
        bool best_apart = false;
        long long best_score = 0;
        int looked = 0;
        for (std::size_t i = after[end]; i != end && looked < window; i = after[i], ++looked) {
          const std::int64_t k = line[i];
          // An animal that the run reaches already (a repeat of one of its
          // animals, or a recent ancestor) comes second to every other: runs
          // that held an animal twice made the sweeps slower, not faster
          // (a third longer on one core for the few-sires shape).
          const bool apart = seen[at(codes[at(k)])] != run;
          long long shared = 0;
          for (std::size_t j = from[at(k)]; j < from[at(k) + 1]; ++j) shared += seen[at(recent[j])] == run;
          // The rows shared less those it adds.
          const long long score = 2 * shared - static_cast<long long>(from[at(k) + 1] - from[at(k)]);
          if (looked == 0 || (apart && !best_apart) || (apart == best_apart && score > best_score)) {
            best = i;
            best_apart = apart;
            best_score = score;
          }
        }
        join(best);
      }
    }
    unmark();
  } catch (const std::bad_alloc&) {
    unmark();
    std::iota(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(count), std::int64_t{0});
  }
}

}  // namespace inb
