#include "support/system/parallel.hpp"

#include <atomic>
#include <cstdint>
#include <memory>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include "support/system/platform.hpp"

namespace inb::parallel {

// ---------------------------------------------------------------------------
// Waiting

#ifdef _WIN32
void detail::Lock::lock() { platform::slim_lock(&slim_); }
void detail::Lock::unlock() { platform::slim_unlock(&slim_); }
void Wakeup::sleep(int slot) { platform::slim_sleep(&woken_[slot < 0 ? slots : slot], &lock_.slim_); }
void Wakeup::wake(int slot) { platform::slim_wake_all(&woken_[slot < 0 ? slots : slot]); }
#else
void detail::Lock::lock() { mutex_.lock(); }
void detail::Lock::unlock() { mutex_.unlock(); }
void Wakeup::sleep(int slot) {
  std::unique_lock<std::mutex> held(lock_.mutex_, std::adopt_lock);
  woken_[slot < 0 ? slots : slot].wait(held);
  held.release();
}
void Wakeup::wake(int slot) { woken_[slot < 0 ? slots : slot].notify_all(); }
#endif

// A sleeper holds the lock from its last test of ready() until it sleeps:
// taking the lock once makes sure that it sleeps before it is woken.
void Wakeup::wake_waiting_for(std::int64_t key) {
  const bool unkeyed = unkeyed_.load(std::memory_order_relaxed) != 0;
  bool locked = false;
  for (int s = 0; s < slots; ++s)
    if (key_[s].load(std::memory_order_relaxed) == key) {
      if (!locked) {
        lock_.lock();
        lock_.unlock();
        locked = true;
      }
      wake(s);
    }
  if (unkeyed) {
    if (!locked) {
      lock_.lock();
      lock_.unlock();
    }
    wake(-1);
  }
}

void Wakeup::wake_all() {
  lock_.lock();
  lock_.unlock();
  for (int s = -1; s < slots; ++s) wake(s);
}

int Wakeup::enter(std::int64_t key) {
  int slot = -1;
  for (int s = 0; s < slots; ++s)
    if (!slot_used_[s]) {
      slot_used_[s] = true;
      key_[s].store(key, std::memory_order_relaxed);
      slot = s;
      break;
    }
  if (slot < 0) unkeyed_.fetch_add(1, std::memory_order_relaxed);
  // Counted after the key: an announcing thread that sees this sleeper sees
  // its key; either it sees this sleeper, or the test of ready() that
  // follows sees what it announced (see sleepers()).
  sleepers_.fetch_add(1, std::memory_order_acq_rel);
#if !INB_THREAD_SANITIZER
  std::atomic_thread_fence(std::memory_order_seq_cst);
#endif
  return slot;
}

void Wakeup::leave(int slot) {
  if (slot >= 0) {
    key_[slot].store(nobody, std::memory_order_relaxed);
    slot_used_[slot] = false;
  } else {
    unkeyed_.fetch_sub(1, std::memory_order_relaxed);
  }
  sleepers_.fetch_sub(1, std::memory_order_relaxed);
}

// ---------------------------------------------------------------------------
// The pool

namespace detail {

struct Worker {
  std::atomic<Job*> mailbox{nullptr};  // the job handed over and not yet taken
  Wakeup wake;
  std::thread thread;
};

}  // namespace detail

namespace {

using detail::Job;
using detail::Worker;

std::int64_t key_of(const void* p) { return static_cast<std::int64_t>(reinterpret_cast<std::uintptr_t>(p)); }

// The threads of the run.  One object for the process (a program run is one
// process): it is made when a pass first hands out work and its threads are
// ended and joined when the process ends.  Threads are started only when a
// job finds none free, so a run starts no more than its busiest pass uses.
class Pool {
 public:
  explicit Pool(int most) : most_(most) {
    // Room for every thread taken now: handing out and giving back then
    // allocate nothing.
    workers_.reserve(static_cast<std::size_t>(most));
    free_.reserve(static_cast<std::size_t>(most));
  }
  ~Pool() {
    stopping_.store(true);
    for (auto& w : workers_) w->wake.notify_all();
    for (auto& w : workers_)
      if (w->thread.joinable()) w->thread.join();
  }
  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;

  bool hand_over(Job& job) {
    Worker* w = nullptr;
    {
      const std::lock_guard<detail::Lock> hold(mutex_);
      if (!free_.empty()) {
        w = free_.back();
        free_.pop_back();
      } else {
        w = start_worker();
        if (w == nullptr) return false;
      }
    }
    job.worker = w;
    w->mailbox.store(&job, std::memory_order_release);
    w->wake.notify(0);
    return true;
  }

  bool take_back(Job& job) {
    Job* expected = &job;
    if (!job.worker->mailbox.compare_exchange_strong(expected, nullptr, std::memory_order_acq_rel)) return false;
    const std::lock_guard<detail::Lock> hold(mutex_);
    free_.push_back(job.worker);
    return true;
  }

  void wait_done(Job& job) {
    finished_.wait(key_of(&job), [&job] { return job.done.load(std::memory_order_acquire); });
  }

  int started() {
    const std::lock_guard<detail::Lock> hold(mutex_);
    return static_cast<int>(workers_.size());
  }

 private:
  // With mutex_ held; nullptr when no thread can be started.
  Worker* start_worker() {
    if (static_cast<int>(workers_.size()) >= most_) return nullptr;
    try {
      auto w = std::make_unique<Worker>();
      Worker* const p = w.get();
      workers_.push_back(std::move(w));
      try {
        p->thread = std::thread([this, p] { serve(*p); });
      } catch (const std::system_error&) {
        workers_.pop_back();
        return nullptr;
      }
      return p;
    } catch (const std::bad_alloc&) {
      return nullptr;
    }
  }

  void serve(Worker& w) {
    for (;;) {
      Job* job = nullptr;
      w.wake.wait(0, [&] {
        if (w.mailbox.load(std::memory_order_relaxed) != nullptr)
          job = w.mailbox.exchange(nullptr, std::memory_order_acq_rel);
        return job != nullptr || stopping_.load(std::memory_order_relaxed);
      });
      if (job == nullptr) return;
      job->run();
      // Free again before the job is reported done: the pass that waits for
      // it finds this thread free for its next job and starts no other.
      {
        const std::lock_guard<detail::Lock> hold(mutex_);
        free_.push_back(&w);
      }
      const std::int64_t key = key_of(job);
      job->done.store(true, std::memory_order_release);  // the job may be gone from here on
      finished_.notify(key);
    }
  }

  const int most_;
  detail::Lock mutex_;
  std::vector<std::unique_ptr<Worker>> workers_;  // with mutex_ held
  std::vector<Worker*> free_;                     // with mutex_ held
  std::atomic<bool> stopping_{false};
  Wakeup finished_;
};

Pool& pool() {
  static Pool the_pool(most_threads - 1);
  return the_pool;
}

// The test hooks: starts left before they fail (-1: none fails), and the
// processors pretended (-1: the real ones).
std::atomic<int> starts_left{-1};
std::atomic<int> cores_pretended{-1};

}  // namespace

namespace detail {

bool hand_over(Job& job) { return pool().hand_over(job); }
bool take_back(Job& job) { return pool().take_back(job); }
void wait_done(Job& job) { pool().wait_done(job); }

}  // namespace detail

int usable_threads() {
  const int pretended = cores_pretended.load(std::memory_order_relaxed);
  const unsigned cores = pretended >= 0 ? static_cast<unsigned>(pretended) : platform::available_cores();
  return static_cast<int>(std::clamp(cores, 1u, static_cast<unsigned>(most_threads)));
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
  while (started_ != nullptr) {
    Job* const job = started_;
    started_ = job->next;
    // Not begun yet (its thread asleep or not given a processor): done here.
    if (detail::take_back(*job))
      job->run();
    else
      detail::wait_done(*job);
    delete job;
  }
}

void fail_starts_after(int starts) { starts_left.store(starts < 0 ? -1 : starts, std::memory_order_relaxed); }

void pretend_cores(int cores) { cores_pretended.store(cores < 0 ? -1 : cores, std::memory_order_relaxed); }

int pool_threads() { return pool().started(); }

}  // namespace inb::parallel
