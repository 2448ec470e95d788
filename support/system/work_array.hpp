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

}  // namespace inb
