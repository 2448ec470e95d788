#pragma once
// splitmix64: the deterministic pseudo-random step shared by the tests'
// pedigrees and the pedigree generator, the same on every platform.
#include <cstdint>

namespace inb::testing {

// Advances the state and returns the next number.
inline std::uint64_t splitmix64(std::uint64_t& state) {
  std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

}  // namespace inb::testing
