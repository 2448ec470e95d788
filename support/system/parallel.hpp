#pragma once
// The one way the program runs work on several threads.
//
// A pass that divides its work asks usable_threads() how many threads it may
// use, hands shares of it out through a Threads object and does a share
// itself.  The threads are those of one pool for the whole run: started
// when a pass first wants one and none is free (never more than a pass
// uses), they wait for the next share between passes, asleep after a short
// spin.  A share that cannot be handed out (every thread of the pool busy, a
// thread that cannot be started for a limit on threads or no memory) is
// never an error: start() says so, and the caller does that share on its own
// thread, so every pass gives the same result on any number of threads, down
// to one.  Work run on a thread of the pool must not let an exception out
// (there is nobody to catch it there).
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <new>
#include <type_traits>
#include <utility>

// Builds under ThreadSanitizer (GCC says so by a macro, clang by a feature).
#if defined(__SANITIZE_THREAD__)
#define INB_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define INB_THREAD_SANITIZER 1
#endif
#endif
#ifndef INB_THREAD_SANITIZER
#define INB_THREAD_SANITIZER 0
#endif

namespace inb::parallel {

class Wakeup;

namespace detail {

// The lock of the pool and of a Wakeup: on Windows the system's slim lock
// (see platform.hpp), elsewhere the C++ library's.
class Lock {
 public:
  Lock() = default;
  Lock(const Lock&) = delete;
  Lock& operator=(const Lock&) = delete;
  void lock();
  void unlock();

 private:
  friend class parallel::Wakeup;
#ifdef _WIN32
  void* slim_ = nullptr;
#else
  std::mutex mutex_;
#endif
};

}  // namespace detail

// The most threads one pass uses, the calling thread included: beyond this
// the memory system is the limit, and every thread has work arrays of its
// own.
inline constexpr int most_threads = 16;

// The threads a pass may use: the processors this process may run on,
// between 1 and most_threads.
int usable_threads();

// A place where threads wait for events, each named by a number (an
// animal's code, say): a wait spins for a few tens of microseconds, then
// sleeps until the event it waits for is announced.  An announcement costs
// a fence and a few loads when nobody sleeps on that event.
class Wakeup {
 public:
  Wakeup() {
    for (std::atomic<std::int64_t>& k : key_) k.store(nobody, std::memory_order_relaxed);
  }
  Wakeup(const Wakeup&) = delete;
  Wakeup& operator=(const Wakeup&) = delete;

  // Returns once ready() holds.  ready() is tested again whenever event
  // `key` is announced (and at times in between); it must become true only
  // through something followed by notify(key) or notify_all().
  template <class Ready>
  void wait(std::int64_t key, Ready&& ready) {
    for (int k = 0; k < spins; ++k) {
      if (ready()) return;
      pause();
    }
    lock_.lock();
    const int slot = enter(key);
    while (!ready()) sleep(slot);
    leave(slot);
    lock_.unlock();
  }
  // After event `key` happened (what ready() reads is stored): wakes the
  // threads asleep on it.
  void notify(std::int64_t key) {
    if (sleepers() != 0) wake_waiting_for(key);
  }
  // After a change that every waiter looks at (the pass given up).
  void notify_all() {
    if (sleepers() != 0) wake_all();
  }

 private:
  // About 180 microseconds on a current x86 processor: most waits of a
  // pass for another thread's result end within it.
  static constexpr int spins = 8192;
  static constexpr int slots = most_threads;
  static constexpr std::int64_t nobody = INT64_MIN;

  static void pause() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
  }
  // The sleepers, read after what the caller stored: either a sleeper is
  // seen, or its test of ready() that follows its count sees the store.  A
  // full fence; ThreadSanitizer, which knows no fences, is shown the same
  // order by a read-modify-write of the count (as a sleeper counts itself).
  int sleepers() {
#if INB_THREAD_SANITIZER
    return sleepers_.fetch_add(0, std::memory_order_acq_rel);
#else
    std::atomic_thread_fence(std::memory_order_seq_cst);
    return sleepers_.load(std::memory_order_acquire);  // and with it the keys
#endif
  }
  int enter(std::int64_t key);  // with lock_ held; the slot taken, or -1
  void leave(int slot);         // with lock_ held
  void sleep(int slot);         // with lock_ held: until woken, or spuriously
  void wake(int slot);          // the sleeper of a slot, or those without one (-1)
  void wake_waiting_for(std::int64_t key);
  void wake_all();

  detail::Lock lock_;
  // A condition for each slot's sleeper and one for the sleepers without
  // a slot: an announcement wakes only those waiting for it.
#ifdef _WIN32
  void* woken_[slots + 1] = {};
#else
  std::condition_variable woken_[slots + 1];
#endif
  std::atomic<int> sleepers_{0};
  std::atomic<int> unkeyed_{0};  // sleepers without a slot: woken by every announcement
  std::atomic<std::int64_t> key_[slots];
  bool slot_used_[slots] = {};  // with lock_ held
};

namespace detail {

struct Worker;

// A share of work handed to a thread of the pool.
struct Job {
  virtual ~Job() = default;
  virtual void run() noexcept = 0;
  std::atomic<bool> done{false};  // set by the worker when run() returned
  Worker* worker = nullptr;       // the thread it was handed to
  Job* next = nullptr;            // the Threads object's list
};

template <class Work>
struct JobOf final : Job {
  explicit JobOf(Work&& w) : work(std::move(w)) {}
  explicit JobOf(const Work& w) : work(w) {}
  void run() noexcept override { work(); }
  Work work;
};

// Hands job to a free thread of the pool (starting one when none is free
// and fewer than most_threads - 1 run); false when none can be had.
bool hand_over(Job& job);
// Takes back a job that its thread has not begun; false when it has.
bool take_back(Job& job);
// Waits until the thread that took job has run it.
void wait_done(Job& job);

}  // namespace detail

// Shares of one pass handed to the pool's threads; join() (or the object
// going, also when the pass leaves by an exception) waits for all of them.
class Threads {
 public:
  Threads() = default;
  ~Threads() { join(); }
  Threads(const Threads&) = delete;
  Threads& operator=(const Threads&) = delete;

  // Runs work on a thread of the pool; false when none could be had (work
  // was not run: the caller does it).  Work that no thread has begun when
  // join() comes is run by the joining thread instead (a thread of the
  // pool may be slow to wake on a busy machine): it must not wait for
  // anything that the caller does after join().
  template <class Work>
  [[nodiscard]] bool start(Work&& work) {
    if (!start_allowed()) return false;
    detail::Job* job = nullptr;
    try {
      job = new detail::JobOf<std::decay_t<Work>>(std::forward<Work>(work));
    } catch (const std::bad_alloc&) {
      return false;
    }
    if (!detail::hand_over(*job)) {
      delete job;
      return false;
    }
    job->next = started_;
    started_ = job;
    return true;
  }
  // Waits for every share handed out so far.
  void join();

 private:
  static bool start_allowed();
  detail::Job* started_ = nullptr;
};

// Runs work(t) for t = 0 .. count - 1, t = 0 on the calling thread and the
// others wherever a thread is free first (the calling thread included, and
// no more threads than are usable), and returns when all are done.
template <class Work>
void for_each_task(int count, Work&& work) {
  if (count <= 0) return;
  std::atomic<int> next{1};
  auto take = [&next, &work, count] {
    for (int t; (t = next.fetch_add(1, std::memory_order_relaxed)) < count;) work(t);
  };
  Threads helpers;
  const int threads = std::min(count, usable_threads());
  for (int t = 1; t < threads; ++t) {
    if (!helpers.start(take)) break;  // no more threads to be had: the rest is done here
  }
  work(0);
  take();
  helpers.join();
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

// For tests: usable_threads() as on a machine with this many processors (a
// negative count: this one's, as normally).
void pretend_cores(int cores);

// For tests: the threads the pool has started so far in this process.
int pool_threads();

}  // namespace inb::parallel
