#pragma once
// Input files must stay as they were when the run first opened them: each is
// noted by its size and modification time at its first opening and compared
// at every later one.
#include <map>
#include <string>

namespace inb {

class InputFiles {
 public:
  // True when the file open on fd is as it was at the first opening of that
  // name (or this is the first).
  bool unchanged(const std::string& name, int fd);

 private:
  struct Stamp {
    long long size = 0;
    long long mtime_ns = 0;
    bool operator==(const Stamp&) const = default;
  };
  std::map<std::string, Stamp> stamps_;
};

}  // namespace inb
