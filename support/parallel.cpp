#include "support/parallel.hpp"

#include <atomic>
#include <new>

#include "support/platform.hpp"

namespace inb::parallel {
namespace {

// The test hook's count of starts left before they fail; -1: none fails.
std::atomic<int> starts_left{-1};

}  // namespace

int usable_threads() {
  return static_cast<int>(std::clamp(platform::available_cores(), 1u, static_cast<unsigned>(most_threads)));
}

Threads::Threads() {
  try {
    started_.reserve(static_cast<std::size_t>(most_threads));
  } catch (const std::bad_alloc&) {
    // start() grows the list itself, or reports that it cannot
  }
}

bool Threads::start_allowed() {
  int left = starts_left.load(std::memory_order_relaxed);
  while (left >= 0) {
    if (left == 0) return false;
    if (starts_left.compare_exchange_weak(left, left - 1, std::memory_order_relaxed)) return true;
  }
  return true;
}

void Threads::join() {
  for (std::thread& t : started_) {
    if (t.joinable()) t.join();
  }
  started_.clear();
}

void fail_starts_after(int starts) { starts_left.store(starts < 0 ? -1 : starts, std::memory_order_relaxed); }

}  // namespace inb::parallel
