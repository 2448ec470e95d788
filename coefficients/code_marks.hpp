#pragma once
// The codes of a block's table in inbcoe: a bit per code, and each marked
// code's row, its rank among the marked codes.
#include <cstddef>
#include <cstdint>

#include "support/records/reporter.hpp"

namespace inb {

class CodeMarks {
 public:
  // Room for codes 0 .. n, none marked; 0 on success.
  int allocate(std::int64_t n) {
    const std::size_t words = static_cast<std::size_t>(n) / 64 + 1;
    if (marks_.allocate(words) != 0 || before_.allocate(words) != 0) return 1;
    for (std::size_t k = 0; k < words; ++k) marks_[k] = 0;
    return 0;
  }
  bool marked(std::int64_t code) const {
    return (marks_[static_cast<std::size_t>(code) >> 6] >> (code & 63) & 1) != 0;
  }
  void mark(std::int64_t code) { marks_[static_cast<std::size_t>(code) >> 6] |= std::uint64_t{1} << (code & 63); }
  void unmark(std::int64_t code) { marks_[static_cast<std::size_t>(code) >> 6] &= ~(std::uint64_t{1} << (code & 63)); }
  // Unmarks the code and the other codes of its word of 64.
  void clear_word_of(std::int64_t code) { marks_[static_cast<std::size_t>(code) >> 6] = 0; }

  // Counts the marks before each word from the one of code `lowest` (the
  // lowest marked) to the one of `highest`, for row().
  void rank(std::int64_t lowest, std::int64_t highest) {
    std::uint32_t rank = 0;
    for (std::size_t word = static_cast<std::size_t>(lowest) >> 6; word <= static_cast<std::size_t>(highest) >> 6;
         ++word) {
      before_[word] = rank;
      rank += bits_set(marks_[word]);
    }
  }
  // The row of a marked code after rank() (0 for the unknown parent).
  std::int32_t row(std::int64_t code) const {
    if (code == 0) return 0;
    const std::size_t word = static_cast<std::size_t>(code) >> 6;
    const std::uint64_t lower = marks_[word] & ((std::uint64_t{1} << (code & 63)) - 1);
    return static_cast<std::int32_t>(1 + before_[word] + bits_set(lower));
  }

 private:
  // (std::popcount is a library call on processors of the first 64-bit
  // generation.)
  static std::uint32_t bits_set(std::uint64_t x) {
    x = x - ((x >> 1) & 0x5555555555555555ull);
    x = (x & 0x3333333333333333ull) + ((x >> 2) & 0x3333333333333333ull);
    x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0Full;
    return static_cast<std::uint32_t>((x * 0x0101010101010101ull) >> 56);
  }

  WorkArray<std::uint64_t> marks_;   // a bit per code 0 .. n
  WorkArray<std::uint32_t> before_;  // marks in the words before each word
};

}  // namespace inb
