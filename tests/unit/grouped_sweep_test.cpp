// The plain kernel there on every processor.
#include "coefficients/grouped_sweep.hpp"

#include <gtest/gtest.h>

#include "coefficients/listed_sweep.hpp"

namespace {

// The kernel picked as best must itself be available, and each of the six pairs of lane count and
// adding mode must yield a non-null plain sweep.
TEST(SweepKernel, PlainIsAlwaysThere) {
  EXPECT_TRUE(inb::kernel_available(inb::SweepKernel::plain));
  EXPECT_TRUE(inb::kernel_available(inb::best_kernel()));
  for (const int lanes : {8, 16, 32})
    for (const bool float_adds : {false, true})
      EXPECT_NE(inb::listed_sweep_function(inb::SweepKernel::plain, lanes, float_adds), nullptr);
}

}  // namespace
