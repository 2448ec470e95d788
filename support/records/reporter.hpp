#pragma once
// What a computing routine is handed to reach the user, and nothing more:
// its progress lines on the console, and the one report of storage that
// cannot be had ("cannot obtain storage for WHAT", the end of the run with
// 12).  The driver hands in its Io; the routine sees no file and no channel.
#include <cstddef>
#include <cstdint>
#include <new>
#include <string>
#include <string_view>
#include <utility>

#include "support/console/messages.hpp"
#include "support/system/work_array.hpp"

namespace inb {

class Io;

class Reporter {
 public:
  Reporter(Io& io) : io_(&io) {}  // not explicit: a routine's caller hands in its Io as it is

  // A progress line: the text and a count (A I10).
  void progress(const Message& text, std::int64_t count) const;
  [[noreturn]] void storage_failure(std::string_view what) const;

 private:
  Io* io_;
};

// As obtain_storage and local_array of storage.hpp, reported through a Reporter.
template <class What, class Obtain>
decltype(auto) obtain_storage(Reporter to, What&& what, Obtain&& obtain) {
  try {
    return std::forward<Obtain>(obtain)();
  } catch (const std::bad_alloc&) {
    to.storage_failure(std::forward<What>(what)());
  }
}
template <class T>
WorkArray<T> local_array(Reporter to, std::size_t n, const char* what) {
  WorkArray<T> a;
  if (a.allocate(n) != 0) to.storage_failure(std::string(what) + " (" + std::to_string(n) + " elements)");
  return a;
}

}  // namespace inb
