#pragma once
// Files that appear whole or not at all, and all together.
//
// A result file is written under a temporary name in the directory of the
// file its name stands for (the final target when the name is a link).  Once
// it is completely written, flushed to storage and closed it joins the run's
// ResultSet, still under its temporary name; at the very end of the run the
// set gives every file its name, one after another (place_all).  Every other
// way out of the run removes the temporary files: discard, the destructors,
// or an interrupt (their names are held for the interrupt handler while they
// exist).  A scratch file is the same without a name to take: removed when it
// is closed.
//
// An existing file is replaced only when the user agreed to lose it
// (Replacements) and it is still the very file agreed to; a file that took
// the name meanwhile stays, and the complete results stay under the
// temporary name.  A replacing file gets the permission bits of the file it
// replaces.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace inb {

// An existing file: its device and file number, and when it last changed.  A
// file system may give a new file the number of one just removed; a file
// that is not the one noted, or was changed since, has another change time.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  long long changed_ns = 0;
  bool operator==(const FileIdentity&) const = default;
};

// The existing files that the user agreed to have replaced, noted as they
// were when the dialogue asked, and held until the end of the run, so that
// their file numbers cannot pass to another file meanwhile.
class Replacements {
 public:
  Replacements() = default;
  ~Replacements() { clear(); }
  Replacements(Replacements&& other) noexcept : agreed_(std::move(other.agreed_)) { other.agreed_.clear(); }
  Replacements& operator=(Replacements&& other) noexcept;
  Replacements(const Replacements&) = delete;
  Replacements& operator=(const Replacements&) = delete;

  // Notes the file that name stands for, if it exists.
  void agree(const std::string& name);
  void clear() noexcept;

  struct Agreed {
    FileIdentity file;
    unsigned mode = 0;  // its permission bits
    int held = -1;
  };
  // The agreement for the file that target names now, or nullptr when no
  // file there is a file agreed to lose.
  const Agreed* agreed(const std::string& target) const;

 private:
  std::vector<Agreed> agreed_;
};

class ResultFile {
 public:
  ResultFile() = default;
  ~ResultFile() { discard(); }
  ResultFile(const ResultFile&) = delete;
  ResultFile& operator=(const ResultFile&) = delete;

  // Creates the temporary file for the file that name stands for and
  // returns its descriptor, or -1 with errno set.  An existing file there is
  // replaced at the commit only when agreements hold it; the temporary file
  // then has that file's permission bits.
  int create(const std::string& name, const Replacements& agreements);

  enum class Commit { placed, name_taken, failed };
  // Gives the closed temporary file its name: placed; name_taken when a file
  // not agreed to lose holds the name (another file, or the agreed one
  // changed since); failed with errno set.  Unless placed, the temporary file
  // is still there (see keep_temporary and discard).
  Commit commit();
  // What commit would find now: placed when the name is free or holds the
  // file agreed to lose, unchanged; name_taken otherwise.
  Commit may_commit() const;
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

// The complete result files of a run, waiting under their temporary names to
// take their names together.  Any number of files may join; the run's end
// places them all, and every other end removes them all.
class ResultSet {
 public:
  // A result file completely written, flushed and closed, under the name
  // the user gave it (for diagnostics).
  void join(std::unique_ptr<ResultFile> file, std::string name);

  struct Placing {
    std::string name, target, temporary;
    ResultFile::Commit commit = ResultFile::Commit::failed;
    int error_number = 0;     // of a failed commit
    bool held_back = false;   // kept under its temporary name because another file could not take its name
    bool flushed = true;      // false: the folder's new entries may not be on storage yet
    int flush_error = 0;
  };
  // Gives each file its name, in the order they joined, with interrupts held
  // back until the last one is done; then the folders that got new names are
  // flushed to storage.  When some name is held by a file not agreed to lose,
  // no file takes its name: all stay under their temporary names, together.
  std::vector<Placing> place_all();
  // Removes every temporary file that waits.
  void discard_all() noexcept { waiting_.clear(); }
  bool empty() const { return waiting_.empty(); }

 private:
  struct Waiting {
    std::unique_ptr<ResultFile> file;
    std::string name;
  };
  std::vector<Waiting> waiting_;
};

}  // namespace inb
