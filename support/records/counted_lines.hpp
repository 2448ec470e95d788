#pragma once
// The stretches of whole lines of the file counted last, for its loading
// pass and for finding the line of a byte: the same file, not changed since,
// need not be counted again.
#include <cstdint>
#include <optional>
#include <vector>

#include "support/system/platform.hpp"

namespace inb {

// A file cut into stretches of whole lines, one for each thread that counts
// or reads it.
struct Stretches {
  int threads = 1;
  std::vector<long long> bound;         // stretch t is [bound[t], bound[t+1])
  std::vector<long long> first_line;    // lines before stretch t; [threads] = all lines
  std::vector<long long> first_record;  // records before stretch t; [threads] = all records
};

class CountedLines {
 public:
  void forget() { counted_.reset(); }
  // The stretches of the file whose status is `info`, as counted now.
  void remember(const platform::FileInfo& info, const Stretches& stretches) {
    counted_ = Counted{info.device, info.inode, info.size, info.mtime_ns, stretches};
  }
  // The stretches counted of the file whose status is `info`, when it is the
  // file counted last and unchanged since; nullptr otherwise.
  const Stretches* of(const std::optional<platform::FileInfo>& info) const {
    if (!counted_ || !info || info->device != counted_->device || info->inode != counted_->inode ||
        info->size != counted_->size || info->mtime_ns != counted_->mtime_ns)
      return nullptr;
    return &counted_->stretches;
  }

 private:
  struct Counted {
    std::uint64_t device = 0, inode = 0;
    long long size = 0, mtime_ns = 0;
    Stretches stretches;
  };
  std::optional<Counted> counted_;
};

}  // namespace inb
