#pragma once
// Storage whose size depends on the number of animals.
//
// WorkArray<T> holds elements 0 .. n-1 without initialising them (every
// element is written before it is read); the arrays of the algorithms are
// used 1-based through span(), with element 0 present.
#include <cstddef>
#include <memory>
#include <new>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "support/records/record_io.hpp"
#include "support/system/platform.hpp"

namespace inb {

template <class T>
class WorkArray {
 public:
  // Arrays of this many bytes and more ask for large pages.
  static constexpr std::size_t large_from = std::size_t{16} << 20;

  WorkArray() = default;

  // Obtains n elements; returns 0 on success, a positive status when the
  // storage cannot be had (the array is then empty).
  int allocate(std::size_t n) noexcept {
    release();
    try {
      data_ = std::make_unique_for_overwrite<T[]>(n == 0 ? 1 : n);
    } catch (const std::bad_alloc&) {
      return 1;
    }
    if (n * sizeof(T) >= large_from) platform::prefer_large_pages(data_.get(), n * sizeof(T));
    size_ = n;
    return 0;
  }
  void release() noexcept {
    data_.reset();
    size_ = 0;
  }

  std::size_t size() const { return size_; }
  T* data() { return data_.get(); }
  const T* data() const { return data_.get(); }
  T& operator[](std::size_t i) { return data_[i]; }
  const T& operator[](std::size_t i) const { return data_[i]; }
  std::span<T> span() { return {data_.get(), size_}; }
  std::span<const T> span() const { return {data_.get(), size_}; }

 private:
  std::unique_ptr<T[]> data_;
  std::size_t size_ = 0;
};

// Storage that cannot be had reaches the user one way: "cannot obtain
// storage for WHAT" on standard error, then the end of the run (status 12).
// WHAT names the data and how much of it ("the matings of m.txt (5000
// matings)").  The work storage of the animals has its own console report
// before this line.
inline std::string storage_failure_text(std::string_view what) {
  return "cannot obtain storage for " + std::string(what);
}
[[noreturn]] inline void stop_for_storage(Io& io, std::string_view what) {
  io.diagnostic(storage_failure_text(what));
  io.stoprun(exit_file_or_storage);
}

// Runs obtain(), which takes storage (a vector's growth, a make_unique) and
// returns what it made, if anything; when the storage cannot be had
// (std::bad_alloc), stop_for_storage with the text that what() gives, asked
// only then.
template <class Obtain, class What>
decltype(auto) obtain_storage(Io& io, What&& what, Obtain&& obtain) {
  try {
    return std::forward<Obtain>(obtain)();
  } catch (const std::bad_alloc&) {
    stop_for_storage(io, std::forward<What>(what)());
  }
}

// A routine's own work array of n elements, through the same report:
// "cannot obtain storage for WHAT (N elements)".
template <class T>
WorkArray<T> local_array(Io& io, std::size_t n, const char* what) {
  WorkArray<T> a;
  if (a.allocate(n) != 0) stop_for_storage(io, std::string(what) + " (" + std::to_string(n) + " elements)");
  return a;
}

}  // namespace inb
