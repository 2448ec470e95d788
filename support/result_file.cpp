/*
 * Builds a file under a temporary name, then moves it to its target or removes it. create must
 * come first; a successful commit, discard and keep_temporary each end in forget, after which the
 * destructor has nothing to remove. Consent to overwrite rests on device and inode, not on the
 * name.
 */
#include "support/result_file.hpp"

#include <cerrno>

#include "support/platform.hpp"

namespace inb {
namespace {

std::optional<FileIdentity> identity_of(const std::string& name) {
  const auto info = platform::file_info(name);
  if (!info) return std::nullopt;
  return FileIdentity{info->device, info->inode};
}

}  // namespace

void Replacements::agree(const std::string& name) {
  // A name without a file adds nothing, so a file appearing there later is not covered.
  if (const auto file = identity_of(platform::final_target(name))) agreed_.push_back(*file);
}

bool Replacements::agreed(const FileIdentity& file) const {
  for (const FileIdentity& a : agreed_)
    if (a == file) return true;
  return false;
}

int ResultFile::create(const std::string& name, const Replacements& agreements) {
  discard();
  target_ = platform::final_target(name);
  replaceable_.reset();
  // Consent is looked up once, here; clearing the agreements later does not withdraw it.
  if (const auto there = identity_of(target_); there && agreements.agreed(*there)) replaceable_ = there;
  for (unsigned serial = 1; serial < 1000; ++serial) {
    temporary_ = platform::temporary_name(target_, serial);
    // Held before it exists, so that no moment is left in which an
    // interrupt would miss it.
    held_ = platform::hold_for_interrupt(temporary_);
    const int fd = platform::create_temporary(temporary_);
    if (fd >= 0) {
      pending_ = true;
      return fd;
    }
    const int error_number = errno;
    platform::release_for_interrupt(held_);
    held_ = -1;
    errno = error_number;
    // Only a name already in use leads to the next serial.
    if (error_number != EEXIST) return -1;
  }
  return -1;
}

ResultFile::Commit ResultFile::commit() {
  if (!pending_) {
    errno = EINVAL;
    return Commit::failed;
  }
  bool replace = false;
  if (const auto there = identity_of(target_)) {
    // A different file that has since taken the agreed name is left alone.
    if (!replaceable_ || !(*there == *replaceable_)) return Commit::name_taken;
    replace = true;
  }
  switch (platform::place_file(temporary_, target_, replace)) {
    case platform::Placed::done:
      forget();
      return Commit::placed;
    case platform::Placed::name_taken:
      return Commit::name_taken;
    case platform::Placed::failed:
      break;
  }
  return Commit::failed;
}

bool ResultFile::discard() noexcept {
  if (!pending_) return true;
  const bool removed = platform::remove_file(temporary_);
  // Saved because forget may change errno. It runs even when the removal failed, so the destructor
  // does not try again.
  const int error_number = errno;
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

}  // namespace inb
