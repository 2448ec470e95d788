#pragma once
// The ancestor traversal shared by inbcoe and rlscoe.
//
// An animal's coefficient is the sum over itself and its ancestors of
// weight^2 x dvar, minus 1, the ancestors taken in descending code order:
// each one is visited after all of its descendants in the animal's pedigree
// have added their halves to its weight.  The pending ancestors are kept in
// a set of codes that yields its largest member, so the halves and the sum
// are added in exactly the order of a chain sorted by descending code.
//
// An ancestor whose weight is still 0 (nothing added, or only halves that
// rounded away) would add +0 to the sum and pass halves of 0 to its parents,
// which leave every weight as it was; such ancestors are not entered in the
// set at all.  A code is pending exactly when its weight is not 0.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>

#include "support/record_io.hpp"
#include "support/storage.hpp"

namespace inb {

// The variance factor of an animal from its parents' coefficients (the
// unknown parent counts -1), formed in double precision.
inline float variance_factor(float f_sire, float f_dam) {
  return static_cast<float>(0.5 - 0.25 * (static_cast<double>(f_sire) + static_cast<double>(f_dam)));
}

// A set of codes 1 .. n: one bit per code, and above it summary levels of
// one bit per non-empty word below, up to a single word.  Insertion and
// taking the largest member cost one word per level.  Empty between
// traversals, so it is never cleared as a whole.
class PendingCodes {
 public:
  // Storage for codes 0 .. n, all absent; the end of the run when it cannot
  // be had.
  void obtain(Io& io, std::int64_t n);

  void insert(std::int64_t code) {
    std::size_t index = static_cast<std::size_t>(code);
    for (int level = 0; level < levels_; ++level) {
      std::uint64_t& w = bits_[start_[level] + (index >> 6)];
      const bool was_empty = w == 0;
      w |= std::uint64_t{1} << (index & 63);
      if (!was_empty) return;
      index >>= 6;
    }
  }

  // Removes and returns the largest code of the set; 0 when it is empty.
  std::int64_t take_largest() {
    std::size_t index = 0;
    for (int level = levels_ - 1; level >= 0; --level) {
      const std::uint64_t w = bits_[start_[level] + index];
      if (w == 0) return 0;  // only the top word can be empty here
      index = (index << 6) | static_cast<std::size_t>(63 - std::countl_zero(w));
    }
    const std::int64_t code = static_cast<std::int64_t>(index);
    for (int level = 0; level < levels_; ++level) {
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

// The traversal for animal i, whose dvar(i) is stored and whose ancestors'
// dvar are final: the coefficient before its rounding to single precision.
// weight(1..i) must be 0 and the set empty on entry; both are so again on
// return.  sire(c) >= dam(c) for every ancestor c.
double ancestor_sum(std::int64_t i, const std::int64_t* sire, const std::int64_t* dam, const float* dvar,
                    float* weight, PendingCodes& pending);

}  // namespace inb
