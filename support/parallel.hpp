#pragma once
// The one way the program runs work on several threads.
//
// A pass that divides its work asks usable_threads() how many threads it may
// use, starts them through a Threads object and does a share itself.  A
// thread that cannot be started (a limit on threads, no memory for its stack
// or bookkeeping) is never an error: start() says so, and the caller does
// that share on its own thread, so every pass gives the same result on any
// number of threads, down to one.  Work run on a started thread must not let
// an exception out (there is nobody to catch it there).
#include <algorithm>
#include <cstdint>
#include <new>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace inb::parallel {

// The most threads one pass uses, the calling thread included: beyond this
// the memory system is the limit, and every thread has work arrays of its
// own.
inline constexpr int most_threads = 16;

// The threads a pass may use: the processors this process may run on,
// between 1 and most_threads.
int usable_threads();

// Threads started for one pass, all joined when the object goes (also when
// the pass leaves by an exception).
class Threads {
 public:
  Threads();
  ~Threads() { join(); }
  Threads(const Threads&) = delete;
  Threads& operator=(const Threads&) = delete;

  // Runs work on a thread of its own; false when no thread could be started
  // (work was not run: the caller does it).
  template <class Work>
  [[nodiscard]] bool start(Work&& work) {
    if (!start_allowed()) return false;
    try {
      started_.emplace_back(std::forward<Work>(work));
      return true;
    } catch (const std::system_error&) {
      return false;
    } catch (const std::bad_alloc&) {
      return false;
    }
  }
  // Waits for every thread started so far.
  void join();

 private:
  static bool start_allowed();
  std::vector<std::thread> started_;
};

// Runs work(t) for t = 0 .. count - 1, t = 0 on the calling thread and the
// others on threads of their own where they can be started (on the calling
// thread otherwise), and returns when all are done.
template <class Work>
void for_each_task(int count, Work&& work) {
  Threads threads;
  std::vector<int> here;
  for (int t = 1; t < count; ++t) {
    if (!threads.start([&work, t] { work(t); })) {
      // No more threads to be had: the rest is done here.
      for (int u = t; u < count; ++u) here.push_back(u);
      break;
    }
  }
  if (count > 0) work(0);
  for (int t : here) work(t);
  threads.join();
}

// Calls part(a, b) for consecutive pieces a .. b that cover lo .. hi, as many
// as the usable threads and no piece under smallest_piece rows (one piece for
// a small range), and returns when all are done.
template <class Part>
void in_pieces(std::int64_t lo, std::int64_t hi, std::int64_t smallest_piece, Part&& part) {
  if (hi < lo) return;
  const std::int64_t n = hi - lo + 1;
  const auto pieces = static_cast<int>(
      std::clamp<std::int64_t>(std::min<std::int64_t>(usable_threads(), n / std::max<std::int64_t>(smallest_piece, 1)),
                               1, most_threads));
  for_each_task(pieces, [&](int p) { part(lo + n * p / pieces, lo + n * (p + 1) / pieces - 1); });
}

// For tests: after this many more successful starts, every start fails
// (a negative count: none fails, as normally).
void fail_starts_after(int starts);

}  // namespace inb::parallel
