/*
 * Hands out a herd's next serial, stepping round the herds when one is full and exiting with
 * status 2 after a fruitless round.
 */
#include "testing/generate_pedigree/animal_numbers.hpp"

#include <cstdio>
#include <cstdlib>

namespace pedigree_gen {

int64_t HerdBook::issue(int32_t herd) {
  for (std::size_t tries = 0; tries <= herd_base_.size(); ++tries) {
    if (serial_[herd] < serial_limit_[herd]) return herd_base_[herd] + ++serial_[herd];
    herd = (herd + 1) % herds();
  }
  std::fprintf(stderr, "generate_pedigree: out of animal numbers\n");
  std::exit(2);
}

}  // namespace pedigree_gen
