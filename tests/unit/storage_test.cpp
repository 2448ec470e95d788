// Storage that cannot be had: every way of taking storage ends the run with
// one report, "cannot obtain storage for WHAT" and status 12.
#include "support/records/storage.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <new>
#include <string>
#include <vector>

#include "support/records/record_io.hpp"
#include "support/records/reporter.hpp"
#include "support/system/run_stop.hpp"

namespace {

using inb::Io;

// The status the run ended with, -1 when take() returned.
int status_of(const std::function<void()>& take) {
  try {
    take();
  } catch (const inb::RunStop& stop) {
    return stop.status;
  }
  return -1;
}

// The diagnostic line of storage that cannot be had for `what`.
std::string report(std::string what) {
  std::string line = "inbreed: cannot obtain storage for ";
  line += what;
  line += '\n';
  return line;
}

TEST(Storage, EveryFailureEndsTheRunWithTheNamedReport) {
  // More elements than an address space holds: the request fails before any
  // allocator sees it, in every build.
  const std::size_t too_many = std::numeric_limits<std::size_t>::max() / 4;
  struct Case {
    const char* name;
    std::function<void(Io&)> take;
    std::string report;
  };
  const std::vector<Case> cases = {
      {"a routine's own array",
       [&](Io& io) { (void)inb::local_array<std::int64_t>(io, too_many, "the row list"); },
       report(std::string("the row list (").append(std::to_string(too_many)).append(" elements)"))},
      {"a list that cannot grow",
       [](Io& io) {
         std::vector<std::int64_t> list;
         inb::obtain_storage(
             io, [&] { return "the numbers of pairs.txt (" + std::to_string(list.size()) + " numbers)"; },
             [&] {
               list.push_back(1);
               throw std::bad_alloc();
             });
       },
       report("the numbers of pairs.txt (1 numbers)")},
      {"a computing routine's array, reported through what the driver handed in",
       [&](Io& io) { (void)inb::local_array<double>(inb::Reporter(io), too_many, "the weights"); },
       report(std::string("the weights (").append(std::to_string(too_many)).append(" elements)"))},
      {"a request too large for an array",
       [&](Io& io) {
         inb::obtain_storage(io, [] { return std::string("the coefficients of the matings"); },
                             [&] { return std::make_unique<std::int64_t[]>(too_many); });
       },
       report("the coefficients of the matings")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Io io = Io::in_memory("");
    EXPECT_EQ(status_of([&] { c.take(io); }), inb::exit_file_or_storage);
    EXPECT_EQ(io.diagnostics_text(), c.report);
    EXPECT_EQ(io.console_text(), "");
  }
}

TEST(Storage, StorageThatCanBeHadIsHandedBackWithoutAReport) {
  Io io = Io::in_memory("");
  int named = 0;
  std::vector<int> made = inb::obtain_storage(
      io,
      [&] {
        ++named;
        return std::string("never asked");
      },
      [] { return std::vector<int>(1000, 7); });
  EXPECT_EQ(made.size(), 1000u);
  EXPECT_EQ(named, 0);
  inb::WorkArray<float> a = inb::local_array<float>(io, 10, "ten values");
  EXPECT_EQ(a.size(), 10u);
  EXPECT_EQ(io.diagnostics_text(), "");
}

}  // namespace
