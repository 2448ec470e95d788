#pragma once
// Notes on standard error while the pedigree preparation runs for long: a
// user whose file takes minutes to put in order sees that the program is at
// work and how far it has come.  The console is not touched.
//
// The steps ask often (is_due() reads the clock and nothing else); a note is
// written the first time after twice `every` from the start, so that a
// preparation of a few seconds stays silent, then at most once every `every`.
// The clock is a parameter so that tests can make time pass without waiting.
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>

#include "support/records/record_io.hpp"

namespace inb::prep {

class Progress {
 public:
  using TimePoint = std::chrono::steady_clock::time_point;
  using Clock = std::function<TimePoint()>;
  static constexpr std::chrono::seconds default_every{5};

  explicit Progress(Io& io, Clock clock = {}, std::chrono::steady_clock::duration every = default_every)
      : io_(io), clock_(clock ? std::move(clock) : Clock(&std::chrono::steady_clock::now)), every_(every) {
    start_ = clock_();
    next_ = start_ + 2 * every_;
  }

  // Whether a note is due now.
  bool is_due() { return clock_() >= next_; }

  // "preparing the pedigree (N s): <what>", and the next note `every` later.
  void note(std::string_view what) {
    const TimePoint now = clock_();
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now - start_).count();
    io_.diagnostic("preparing the pedigree (" + std::to_string(seconds) + " s): " + std::string(what));
    next_ = now + every_;
  }

  // A note of the step's name when one is due.
  void at(std::string_view what) {
    if (is_due()) note(what);
  }

 private:
  Io& io_;
  Clock clock_;
  std::chrono::steady_clock::duration every_;
  TimePoint start_, next_;
};

}  // namespace inb::prep
