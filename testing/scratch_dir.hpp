#pragma once
// A folder of a test's own under /tmp, removed with everything in it when
// the test ends; with `enter`, the test runs in it (the working folder is
// put back afterwards).
#include <stdlib.h>

#include <filesystem>
#include <stdexcept>
#include <string>

namespace inb::testing {

class ScratchDir {
 public:
  // name: the folder's name before its random ending, e.g. "inbreed-files".
  explicit ScratchDir(const std::string& name, bool enter = false) {
    std::string pattern = "/tmp/" + name + "-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("cannot make a folder from " + pattern);
    path_ = pattern;
    if (enter) {
      previous_ = std::filesystem::current_path();
      std::filesystem::current_path(path_);
    }
  }
  ~ScratchDir() {
    std::error_code ignored;
    if (!previous_.empty()) std::filesystem::current_path(previous_, ignored);
    // A test may have taken the folder's permissions away.
    std::filesystem::permissions(path_, std::filesystem::perms::all, ignored);
    std::filesystem::remove_all(path_, ignored);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_, previous_;
};

}  // namespace inb::testing
