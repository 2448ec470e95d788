#pragma once
// The result files of a run between their last line and their names: which
// existing files the user agreed to have replaced, which results are complete
// and wait under their temporary names, and placing them all at the end of
// the run.  What went wrong is said in lines for standard error, which the
// caller shows (each of them makes the run's exit status 12).
#include <memory>
#include <string>
#include <vector>

#include "support/system/result_file.hpp"

namespace inb {

class RunResults {
 public:
  // The existing file that name stands for may be replaced by a result (the
  // user agreed to lose it).  forget_agreements takes every such consent back.
  void agree_to_replace(const std::string& name) { agreements_.agree(name); }
  void forget_agreements() { agreements_.clear(); }

  // A new result or scratch file for the file that name stands for, written
  // under a temporary name beside it; fd is its descriptor, or -1 with errno
  // set.  A file there is replaced only when it was agreed to.
  std::unique_ptr<ResultFile> create(const std::string& name, int& fd) const;

  // A result file completely written, flushed to storage and closed, under
  // the name the user gave it: it waits for place_all, or, once place_all was
  // done, takes its name at once (then its problems are returned).
  std::vector<std::string> complete(std::unique_ptr<ResultFile> file, std::string name);

  // The end of a run that did all it could: every waiting file takes its
  // name (ResultSet::place_all), and every result completed later takes its
  // name when it is completed.  Returns a line for each file that could not
  // take its name, or whose new name may not be on storage yet.
  std::vector<std::string> place_all();

  // Removes the temporary file of a result or scratch file that is not to
  // be kept (closed, or whose writing failed); name is the name the user
  // gave it.  Returns what standard error is told: nothing for a file removed
  // that did not fail, else that it was removed or could not be.
  static std::vector<std::string> drop(ResultFile& file, const std::string& name, bool scratch, bool failed);

  // Removes every temporary file that waits (a run that did not reach its end).
  void discard_all() noexcept { completed_.discard_all(); }

 private:
  Replacements agreements_;
  ResultSet completed_;  // complete result files, waiting for place_all
  bool placed_ = false;  // place_all was done
};

}  // namespace inb
