#pragma once
// The console lines that tell how far inbcoe has come.
#include <cstdint>

#include "support/console/messages.hpp"
#include "support/records/reporter.hpp"

namespace inb {

// Progress lines from 80 % of a large pedigree on (the single-precision
// 0.8 is 13421773 / 16777216), from the 100,000th animal otherwise; one after
// every 10,000th animal from there.
class Progress {
 public:
  explicit Progress(std::int32_t n) : threshold_(n > 200000 ? std::int64_t{n} * 13421773 / 16777216 : 100000) {}
  void finished(Reporter to, std::int64_t i) {
    if (i % 10000 == 0 && i >= threshold_) {
      ++printed_;
      to.progress(printed_ == 1 ? msg::progress_first : msg::progress_next, i);
    }
  }

 private:
  std::int64_t threshold_;
  std::int64_t printed_ = 0;
};

}  // namespace inb
