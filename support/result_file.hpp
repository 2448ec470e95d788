#pragma once
// Files that appear whole or not at all.
//
// A result file is written under a temporary name in the directory of the
// file its name stands for (the final target when the name is a link), and
// takes that name in one step once it is completely written, flushed and
// closed (commit).  Every other way out of the run removes the temporary
// file: discard, the destructor, or an interrupt (its name is held for the
// interrupt handler while it exists).  A scratch file is the same without a
// commit: removed when it is closed.
//
// An existing file is replaced only when the user agreed to lose it
// (Replacements); a file that took the name meanwhile stays, and the
// complete results stay under the temporary name.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace inb {

// An existing file, by device and file number.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  bool operator==(const FileIdentity&) const = default;
};

// The existing files that the user agreed to have replaced, noted as they
// were when the dialogue asked.
class Replacements {
 public:
  // Notes the file that name stands for, if it exists.
  void agree(const std::string& name);
  void clear() { agreed_.clear(); }
  bool agreed(const FileIdentity& file) const;

 private:
  std::vector<FileIdentity> agreed_;
};

class ResultFile {
 public:
  ResultFile() = default;
  ~ResultFile() { discard(); }
  ResultFile(const ResultFile&) = delete;
  ResultFile& operator=(const ResultFile&) = delete;

  // Creates the temporary file for the file that name stands for and
  // returns its descriptor, or -1 with errno set.  An existing file there is
  // replaced at the commit only when agreements hold it.
  int create(const std::string& name, const Replacements& agreements);

  enum class Commit { placed, name_taken, failed };
  // Gives the closed temporary file its name: placed; name_taken when a file
  // not agreed to lose holds the name; failed with errno set.  Unless placed,
  // the temporary file is still there (see keep_temporary and discard).
  Commit commit();
  // Removes the temporary file (closed, or open where the system allows);
  // false with errno set when it could not be removed.  Nothing to do after
  // a commit.
  bool discard() noexcept;
  // Leaves the temporary file where it is, holding the complete results.
  void keep_temporary() noexcept;

  const std::string& target() const { return target_; }
  const std::string& temporary() const { return temporary_; }
  bool pending() const { return pending_; }

 private:
  void forget() noexcept;

  std::string target_, temporary_;
  std::optional<FileIdentity> replaceable_;
  int held_ = -1;
  bool pending_ = false;  // the temporary file exists and is ours to remove
};

}  // namespace inb
