#pragma once
// Storage whose size depends on the number of animals (WorkArray,
// support/system/work_array.hpp), and its one report when it cannot be had.
#include <cstddef>
#include <memory>
#include <new>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "support/records/record_io.hpp"
#include "support/system/work_array.hpp"

namespace inb {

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
