/*
 * Results are written to a temporary file beside the target and moved to the target's name only at
 * commit. An existing file is replaced only if it was agreed to beforehand and its identity still
 * matches. The order is agree, create, writing through the returned descriptor, then commit, or
 * join and place_all for several results that should appear together. The descriptor is not kept
 * here, so closing it falls to the caller.
 */
#include "support/system/result_file.hpp"

#include <cerrno>

#include "support/system/platform.hpp"

namespace inb {
namespace {

std::optional<platform::FileInfo> regular_file(const std::string& name) {
  auto info = platform::file_info(name);
  if (!info || info->kind != platform::FileKind::regular) return std::nullopt;
  return info;
}

// The change time is part of the identity, so a file rewritten in place after the agreement no
// longer matches.
FileIdentity identity_of(const platform::FileInfo& info) {
  return FileIdentity{info.device, info.inode, info.changed_ns};
}

// Keeps the separator: "out/a.txt" gives "out/", and a bare "a.txt" gives an empty string.
std::string folder_of(const std::string& name) {
  const auto slash = name.find_last_of("/\\");
  return slash == std::string::npos ? std::string() : name.substr(0, slash + 1);
}

}  // namespace

Replacements& Replacements::operator=(Replacements&& other) noexcept {
  if (this != &other) {
    // Own holds are released before the list is overwritten, and the source is emptied afterwards,
    // so each hold has one owner and is released once.
    clear();
    agreed_ = std::move(other.agreed_);
    other.agreed_.clear();
  }
  return *this;
}

void Replacements::agree(const std::string& name) {
  const std::string target = platform::final_target(name);
  // Held first, so that the file noted is the file held.
  const int held = platform::hold_file(target);
  const auto info = regular_file(target);
  if (!info) {
    // Nothing to agree to when the name is free or is no regular file; the hold is given back.
    platform::release_file(held);
    return;
  }
  agreed_.push_back(Agreed{identity_of(*info), info->mode, held});
}

void Replacements::clear() noexcept {
  for (const Agreed& a : agreed_) platform::release_file(a.held);
  agreed_.clear();
}

// Matches by identity, not by name. The pointer goes into agreed_ and is valid only until the list
// changes.
const Replacements::Agreed* Replacements::agreed(const std::string& target) const {
  const auto info = regular_file(target);
  if (!info) return nullptr;
  for (const Agreed& a : agreed_)
    if (a.file == identity_of(*info)) return &a;
  return nullptr;
}

int ResultFile::create(const std::string& name, const Replacements& agreements) {
  discard();
  target_ = platform::final_target(name);
  replaceable_.reset();
  const Replacements::Agreed* agreed = agreements.agreed(target_);
  // Copied, so that may_commit does not depend on agreements outliving this call.
  if (agreed) replaceable_ = agreed->file;
  for (unsigned serial = 1; serial < 1000; ++serial) {
    temporary_ = platform::temporary_name(target_, serial);
    // Held before it exists, so that no moment is left in which an
    // interrupt would miss it.
    held_ = platform::hold_for_interrupt(temporary_);
    const int fd = platform::create_temporary(temporary_);
    if (fd >= 0) {
      pending_ = true;
      // A private file that is replaced stays private.
      if (agreed && !platform::copy_permissions(fd, agreed->mode)) {
        const int error_number = errno;
        platform::close_fd(fd);
        discard();
        errno = error_number;
        return -1;
      }
      return fd;
    }
    const int error_number = errno;
    platform::release_for_interrupt(held_);
    held_ = -1;
    errno = error_number;
    // Only a taken temporary name leads to the next serial; after 999 of them the call fails with
    // errno still EEXIST.
    if (error_number != EEXIST) return -1;
  }
  return -1;
}

// Here placed means only that the name is free or replaceable; nothing is moved.
ResultFile::Commit ResultFile::may_commit() const {
  const auto there = platform::file_info(target_);
  if (!there) return Commit::placed;
  // Only the very file agreed to, unchanged since the dialogue.
  if (!replaceable_ || there->kind != platform::FileKind::regular || !(identity_of(*there) == *replaceable_))
    return Commit::name_taken;
  return Commit::placed;
}

ResultFile::Commit ResultFile::commit() {
  if (!pending_) {
    errno = EINVAL;
    return Commit::failed;
  }
  if (may_commit() == Commit::name_taken) return Commit::name_taken;
  // When nothing is there, the move is made without replacing, so a file that appears after the
  // check gives name_taken instead of being overwritten.
  const bool replace = platform::file_info(target_).has_value();
  switch (platform::place_file(temporary_, target_, replace)) {
    case platform::Placed::done:
      forget();
      return Commit::placed;
    case platform::Placed::name_taken:
      return Commit::name_taken;
    case platform::Placed::failed:
      break;
  }
  // The temporary stays pending after a refusal or failure, so the caller can still discard or
  // keep it.
  return Commit::failed;
}

bool ResultFile::discard() noexcept {
  if (!pending_) return true;
  const bool removed = platform::remove_file(temporary_);
  const int error_number = errno;
  // Forgotten even if removal failed, so a second discard does nothing and returns true.
  forget();
  errno = error_number;
  return removed;
}

void ResultFile::keep_temporary() noexcept { forget(); }

void ResultFile::forget() noexcept {
  platform::release_for_interrupt(held_);
  held_ = -1;
  pending_ = false;
}

void ResultSet::join(std::unique_ptr<ResultFile> file, std::string name) {
  if (file && file->pending()) waiting_.push_back(Waiting{std::move(file), std::move(name)});
}

std::vector<ResultSet::Placing> ResultSet::place_all() {
  std::vector<Placing> placings;
  placings.reserve(waiting_.size());
  {
    // Spans checks and moves, so an interrupt cannot remove temporaries halfway through the set.
    const platform::InterruptsDeferred whole;
    bool all_free = true;
    for (const Waiting& w : waiting_) all_free = all_free && w.file->may_commit() == ResultFile::Commit::placed;
    for (const Waiting& w : waiting_) {
      ResultFile* const file = w.file.get();
      Placing p{w.name, file->target(), file->temporary()};
      if (all_free) {
        p.commit = file->commit();
        p.error_number = errno;
      } else {
        // With three files and only the second name taken, the first and third become failed with
        // held_back set, and the second name_taken.
        p.commit = file->may_commit() == ResultFile::Commit::placed ? ResultFile::Commit::failed
                                                                     : ResultFile::Commit::name_taken;
        p.held_back = p.commit == ResultFile::Commit::failed;
      }
      // The finished content stays on disk under p.temporary, and a later discard will not remove
      // it.
      if (p.commit != ResultFile::Commit::placed) file->keep_temporary();
      placings.push_back(std::move(p));
    }
  }
  waiting_.clear();
  // The new names on storage: each folder once.
  std::vector<std::string> flushed;
  for (Placing& p : placings) {
    if (p.commit != ResultFile::Commit::placed) continue;
    const std::string folder = folder_of(p.target);
    bool seen = false;
    for (const std::string& f : flushed) seen = seen || f == folder;
    // A flush failure is recorded only on the first placed file of its folder.
    if (seen) continue;
    flushed.push_back(folder);
    if (!platform::flush_folder_of(p.target)) {
      p.flushed = false;
      p.flush_error = errno;
    }
  }
  return placings;
}

}  // namespace inb
