#pragma once
// The names of the temporary files that an interrupt removes, in storage of
// fixed size that a signal or console handler can read without a lock or an
// allocation: a slot is filled before it is marked in use, and the handler
// reads only slots marked in use.  Each platform keeps one table, the one
// state of the program beyond the work storage (an interrupt reaches no
// object).
#include <atomic>
#include <cstddef>
#include <cstring>
#include <string>

namespace inb::platform {

template <int Slots, std::size_t Length>
class HeldNames {
 public:
  // The slot that now holds the name; -1 when it is too long or every slot
  // is in use.
  int hold(const std::string& name) noexcept {
    if (name.size() >= Length) return -1;
    for (int slot = 0; slot < Slots; ++slot) {
      Held& h = held_[slot];
      if (h.used.load(std::memory_order_acquire)) continue;
      std::memcpy(h.name, name.c_str(), name.size() + 1);
      h.used.store(true, std::memory_order_release);
      return slot;
    }
    return -1;
  }
  void release(int slot) noexcept {
    if (slot >= 0 && slot < Slots) held_[slot].used.store(false, std::memory_order_release);
  }
  // Calls remove(name) for each name held (in the handler).
  template <class Remove>
  void remove_all(Remove remove) noexcept {
    for (Held& h : held_)
      if (h.used.load(std::memory_order_acquire)) remove(h.name);
  }

 private:
  struct Held {
    std::atomic<bool> used{false};
    char name[Length];
  };
  Held held_[Slots];
};

}  // namespace inb::platform
