#pragma once
// The ancestor traversal shared by inbcoe and rlscoe.
//
// An animal's coefficient is the sum over itself and its ancestors of
// weight^2 x dvar, minus 1, the ancestors taken in descending code order:
// each one is visited after all of its descendants in the animal's pedigree
// have added their halves to its weight.  The pending ancestors are kept in
// a set of codes searched downward from the code just visited, so the
// halves and the sum are added in exactly the order of a chain sorted by
// descending code, with the same single-precision rounding of every weight
// and the same double-precision sum.
//
// A worked example: five animals, 1 and 2 of unknown parents, 3 and 4 their
// offspring (full sibs), 5 the offspring of 4 (sire slot: the larger code)
// and 3.  dvar = 0.5 - 0.25 (F of sire + F of dam), the unknown parent
// counting -1: 1.0 for 1 and 2, 0.5 for 3, 4 and 5 (F3 = F4 = 0).  The
// traversal of 5 starts with weight(5) = 1:
//   visit 5  w 1     sum += 1     x 0.5 = 0.5    w4 = w3 = 0.5
//   visit 4  w 0.5   sum += 0.25  x 0.5 = 0.625  w1 = w2 = 0.25
//   visit 3  w 0.5   sum += 0.25  x 0.5 = 0.75   w1 = w2 = 0.5
//   visit 2  w 0.5   sum += 0.25  x 1.0 = 1.0
//   visit 1  w 0.5   sum += 0.25  x 1.0 = 1.25
// so F5 = 1.25 - 1 = 0.25.  Codes 1 and 2 receive their halves from both 3
// and 4 before they are visited, which descending code order guarantees.
//
// An ancestor whose weight is still 0 (nothing added, or only halves that
// rounded away) would add +0 to the sum and pass halves of 0 to its parents,
// which leave every weight as it was; such ancestors are not entered in the
// set at all.  A code is pending exactly when its weight is not 0.
#include <bit>
#include <cstddef>
#include <cstdint>

#include "support/records/reporter.hpp"

namespace inb {

// The variance factor of an animal from its parents' coefficients (the
// unknown parent counts -1), formed in double precision.
inline float variance_factor(float f_sire, float f_dam) {
  return static_cast<float>(0.5 - 0.25 * (static_cast<double>(f_sire) + static_cast<double>(f_dam)));
}

// What the traversal reads of one animal, side by side, so that visiting it
// costs one memory access.  The weight is used when one traversal at a time
// runs over the records.
struct AncestorNode {
  std::int64_t sire;  // the larger parent code
  std::int64_t dam;   // the smaller
  float dvar;
  float weight;  // 0 between traversals
};

// The same in half the room, for pedigrees whose codes fit in 32 bits (the
// animal limit is far below that): four records to a cache line.
struct CompactAncestorNode {
  std::int32_t sire;
  std::int32_t dam;
  float dvar;
  float weight;
};

// A set of codes 0 .. n+1: one bit per code, and above it summary levels of
// one bit per non-empty word below, up to a single word.  Insertion and the
// search for the largest member below a code cost about one word per level.
// Empty between traversals, so it is never cleared as a whole.
class PendingCodes {
 public:
  // Storage for a pedigree of n animals, the set empty; 0 on success, a
  // positive status when the storage cannot be had.
  int allocate(std::int64_t n);
  // The same, the end of the run when the storage cannot be had.
  void obtain(Reporter to, std::int64_t n);

  // Enters a code (again, if it is there already).  A word that was not
  // empty has its bit in the level above set already, so the levels above
  // it are left alone.
  void insert(std::int64_t code) {
    std::size_t index = static_cast<std::size_t>(code);
    for (int level = 0; level < levels_; ++level) {
      std::uint64_t& w = bits_[start_[level] + (index >> 6)];
      const bool had_members = w != 0;
      w |= std::uint64_t{1} << (index & 63);
      if (had_members) return;
      index >>= 6;
    }
  }

  // Removes and returns the largest code below `below`, which must exceed
  // every code of the set; 0 when the set is empty.
  std::int64_t take_largest(std::int64_t below) {
    std::size_t index = static_cast<std::size_t>(below);
    int level = 0;
    for (;;) {  // up to the first level with a member before the position
      if (level == levels_) return 0;
      const std::size_t word = index >> 6;
      const std::uint64_t w = bits_[start_[level] + word] & ((std::uint64_t{1} << (index & 63)) - 1);
      if (w != 0) {
        index = (word << 6) | static_cast<std::size_t>(63 - std::countl_zero(w));
        break;
      }
      index = word;
      ++level;
    }
    while (level > 0) {  // down to its largest code
      --level;
      index = (index << 6) | static_cast<std::size_t>(63 - std::countl_zero(bits_[start_[level] + index]));
    }
    const std::int64_t code = static_cast<std::int64_t>(index);
    for (level = 0; level < levels_; ++level) {
      std::uint64_t& w = bits_[start_[level] + (index >> 6)];
      w &= ~(std::uint64_t{1} << (index & 63));
      if (w != 0) break;
      index >>= 6;
    }
    return code;
  }

 private:
  static constexpr int max_levels = 8;
  WorkArray<std::uint64_t> bits_;
  std::size_t start_[max_levels] = {};
  int levels_ = 0;
};

// Where a traversal keeps its weights: in the records, or in an array of its
// own (one per thread when several animals are computed at once).
template <class Node = AncestorNode>
struct WeightsInNodes {
  Node* node;
  float& operator[](std::int64_t code) const { return node[code].weight; }
};
template <class Node>
WeightsInNodes(Node*) -> WeightsInNodes<Node>;
struct WeightsApart {
  float* weight;
  float& operator[](std::int64_t code) const { return weight[code]; }
};

// Asks for the record of an ancestor just entered in the set, so that it is
// at hand when the traversal reaches it (a hint only; nothing changes).
template <class Node>
inline void fetch_ahead([[maybe_unused]] const Node* record) {
#if defined(__GNUC__)
  __builtin_prefetch(record);
#endif
}

// The traversal for animal i, whose record and those of its ancestors hold
// final variance factors: the coefficient before its rounding to single
// precision.  The weights of 1 .. i-1 must be 0 and the set empty on entry;
// both are so again on return (the weight of i itself is not used).
template <class Node, class Weights>
double ancestor_sum(std::int64_t i, const Node* node, Weights weight, PendingCodes& pending) {
  double sum = -1.0;
  double w = 1.0;  // the weight of j
  std::int64_t j = i;
  for (;;) {
    const Node& a = node[j];
    const double half = 0.5 * w;
    if (a.sire > 0) {
      const float ws = static_cast<float>(static_cast<double>(weight[a.sire]) + half);
      weight[a.sire] = ws;
      if (ws != 0.0f) {
        pending.insert(a.sire);
        fetch_ahead(node + a.sire);
      }
      if (a.dam > 0) {  // the same animal as the sire gets its second half here
        const float wd = static_cast<float>(static_cast<double>(weight[a.dam]) + half);
        weight[a.dam] = wd;
        if (wd != 0.0f) {
          pending.insert(a.dam);
          fetch_ahead(node + a.dam);
        }
      }
    }
    sum = sum + w * w * static_cast<double>(a.dvar);
    j = pending.take_largest(j);
    if (j == 0) return sum;
    w = static_cast<double>(weight[j]);
    weight[j] = 0.0f;
  }
}

}  // namespace inb
