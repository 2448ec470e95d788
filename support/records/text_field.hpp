#pragma once
// A text item: a field of a fixed number of bytes, padded on the right with
// blanks.  A longer value stored into it is cut to the field's length.
#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>

namespace inb {

class TextField {
 public:
  explicit TextField(std::size_t length) : bytes_(length, ' ') {}

  std::size_t size() const { return bytes_.size(); }
  std::string_view view() const { return bytes_; }
  char operator[](std::size_t i) const { return bytes_[i]; }

  // Stores value: its leftmost bytes, padded with blanks.
  void assign(std::string_view value) {
    const std::size_t n = std::min(value.size(), bytes_.size());
    std::copy_n(value.data(), n, bytes_.begin());
    std::fill(bytes_.begin() + static_cast<std::ptrdiff_t>(n), bytes_.end(), ' ');
  }
  void clear() { std::fill(bytes_.begin(), bytes_.end(), ' '); }

  // The value without its trailing blanks (leading blanks stay).
  std::string_view trimmed() const {
    const auto last = bytes_.find_last_not_of(' ');
    return last == std::string::npos ? std::string_view{} : std::string_view(bytes_).substr(0, last + 1);
  }
  bool blank() const { return bytes_.find_first_not_of(' ') == std::string::npos; }

  friend bool operator==(const TextField&, const TextField&) = default;

 private:
  std::string bytes_;
};

// The file-name fields of the dialogue.
inline constexpr std::size_t file_name_length = 104;

}  // namespace inb
