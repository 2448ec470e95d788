#pragma once
// Animal numbers: ear-tag-like, a three-digit country code, a herd number
// and a serial within the herd, 15 to 19 digits depending on the country,
// unique by construction.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "testing/generate_pedigree/random.hpp"

namespace pedigree_gen {

struct NumberFormat {
  int64_t country;   // three digits
  int digits;        // total digits
  int serial_digits; // herd digits = digits - 3 - serial_digits
  double share;      // share of the herds of the population
};

constexpr std::array<NumberFormat, 2> kDomesticFormats = {{{276, 15, 6, 0.75}, {756, 17, 7, 0.25}}};
constexpr std::array<NumberFormat, 4> kForeignFormats = {
    {{840, 19, 8, 0.45}, {124, 16, 6, 0.20}, {528, 17, 7, 0.20}, {250, 18, 7, 0.15}}};

inline int64_t pow10(int n) {
  int64_t p = 1;
  while (n-- > 0) p *= 10;
  return p;
}

// Herds of one population; numbers are country + herd + serial, the herd
// numbers distinct within a format, the serials counted up within a herd.
class HerdBook {
 public:
  template <std::size_t K>
  HerdBook(const std::array<NumberFormat, K>& formats, int64_t herds, Rng& rng) {
    herds = std::max<int64_t>(herds, 1);
    std::vector<int64_t> used(K, 0);
    for (int64_t h = 0; h < herds; ++h) {
      const std::size_t f = h < static_cast<int64_t>(K) ? static_cast<std::size_t>(h) : pick_format(formats, rng);
      const NumberFormat& nf = formats[f];
      const int64_t space = pow10(nf.digits - 3 - nf.serial_digits);
      const int64_t herd_no = (used[f]++ * 7919 + 104729) % space;  // 7919 is coprime to 10
      herd_base_.push_back(nf.country * pow10(nf.digits - 3) + herd_no * pow10(nf.serial_digits));
      serial_limit_.push_back(pow10(nf.serial_digits) - 1);
      serial_.push_back(0);
    }
  }
  int32_t herds() const { return static_cast<int32_t>(herd_base_.size()); }
  // The next number of the herd (of the next herd with numbers left, when it
  // has none left); ends the program when every herd is full.
  int64_t issue(int32_t herd);

 private:
  template <std::size_t K>
  static std::size_t pick_format(const std::array<NumberFormat, K>& formats, Rng& rng) {
    std::array<double, K> w{};
    for (std::size_t i = 0; i < K; ++i) w[i] = formats[i].share;
    return static_cast<std::size_t>(rng.pick(w));
  }
  std::vector<int64_t> herd_base_, serial_limit_, serial_;
};

}  // namespace pedigree_gen
