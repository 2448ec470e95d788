/*
 * Hands completed result files to a waiting set and turns the outcome of placing or removing them
 * into lines for standard error. A file from create is written by the caller, then goes either to
 * complete, which takes ownership, or to drop, which only borrows it. Agreements are looked up at
 * creation, so consent must be recorded before that.
 */
#include "support/system/run_results.hpp"

#include <cerrno>
#include <cstring>

namespace inb {

std::unique_ptr<ResultFile> RunResults::create(const std::string& name, int& fd) const {
  auto file = std::make_unique<ResultFile>();
  // The object is returned even when this fails, so callers must test fd, not the pointer.
  fd = file->create(name, agreements_);
  return file;
}

std::vector<std::string> RunResults::complete(std::unique_ptr<ResultFile> file, std::string name) {
  completed_.join(std::move(file), std::move(name));
  // The run's end has come already: a result completed later takes its name
  // at once.
  if (placed_) return place_all();
  return {};
}

std::vector<std::string> RunResults::place_all() {
  placed_ = true;
  std::vector<std::string> problems;
  for (const ResultSet::Placing& p : completed_.place_all()) {
    if (p.commit == ResultFile::Commit::name_taken) {
      // The results are complete: they stay where they are, and the run
      // says where.
      problems.push_back("the results for " + p.name + " are kept in " + p.temporary +
                         ": a file that was not agreed to be overwritten took the name " + p.target +
                         " during the run");
    } else if (p.held_back) {
      // Tested before failed because a Placing starts as failed with error number 0, which would
      // give a meaningless reason here.
      problems.push_back("the results for " + p.name + " are kept in " + p.temporary +
                         ", beside the other results of the run, which could not all take their names");
    } else if (p.commit == ResultFile::Commit::failed) {
      problems.push_back("the results for " + p.name + " are kept in " + p.temporary + ": cannot give them the name " +
                         p.target + ": " + std::strerror(p.error_number));
    } else if (!p.flushed) {
      problems.push_back("the results are in " + p.target + ", but the new name may not be on the storage device yet: " +
                         std::strerror(p.flush_error));
    }
  }
  return problems;
}

std::vector<std::string> RunResults::drop(ResultFile& file, const std::string& name, bool scratch, bool failed) {
  // Copied first, since temporary() refers to a member of the file that discard works on.
  const std::string temporary = file.temporary();
  const bool removed = file.discard();
  // Read before any string is built, which could change errno; it has meaning only when removed is
  // false.
  const int error_number = errno;
  if (!failed && removed) return {};
  if (removed && scratch) return {"the scratch file " + temporary + " has been removed"};
  if (removed) return {"the incomplete results for " + name + " have been removed; a file of that name is as it was"};
  return {"the incomplete results for " + name + " could not be removed from " + temporary + ": " +
          std::strerror(error_number)};
}

}  // namespace inb
