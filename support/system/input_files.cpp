/*
 * Checks an open descriptor against the stamp stored under its name.
 */
#include "support/system/input_files.hpp"

#include "support/system/platform.hpp"

namespace inb {

bool InputFiles::unchanged(const std::string& name, int fd) {
  const auto info = platform::file_info(fd);
  const Stamp now{info ? info->size : -1, info ? info->mtime_ns : -1};
  // An existing entry is not overwritten, so after a mismatch the first stamp still counts.
  const auto [it, first] = stamps_.try_emplace(name, now);
  return first || it->second == now;
}

}  // namespace inb
