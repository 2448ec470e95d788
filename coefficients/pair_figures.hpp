#pragma once
#include <cstdint>

namespace inb {

// What a pass over pairs gave, for the run's summary: how many pairs, and the
// mean and the largest of a coefficient with the pair that has it (the first
// such pair in the list).
struct PairFigures {
  std::int64_t count = 0;
  double sum = 0.0;
  float largest = 0.0f;
  std::int64_t largest_first = 0, largest_second = 0;
  bool abandoned = false;  // the pass wrote no results
  void add(float value, std::int64_t first, std::int64_t second) {
    if (count == 0 || value > largest) {
      largest = value;
      largest_first = first;
      largest_second = second;
    }
    ++count;
    sum += static_cast<double>(value);
  }
};

}  // namespace inb
