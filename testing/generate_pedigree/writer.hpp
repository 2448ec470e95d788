#pragma once
// The writer of the records "animal sire dam", one line each.
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "testing/generate_pedigree/records.hpp"

namespace pedigree_gen {

// Lines formatted into a large buffer, written when it fills; a failed
// write ends the program.
class Writer {
 public:
  explicit Writer(std::FILE* f) : f_(f), buf_(std::size_t{1} << 23) {}
  void line(int64_t a, int64_t s, int64_t d) {
    if (buf_.size() - pos_ < 80) flush();
    char* p = buf_.data() + pos_;
    char* const end = buf_.data() + buf_.size();
    p = std::to_chars(p, end, a).ptr;
    *p++ = ' ';
    p = std::to_chars(p, end, s).ptr;
    *p++ = ' ';
    p = std::to_chars(p, end, d).ptr;
    *p++ = '\n';
    pos_ = static_cast<std::size_t>(p - buf_.data());
  }
  void flush() {
    if (pos_ > 0 && std::fwrite(buf_.data(), 1, pos_, f_) != pos_) {
      std::perror("generate_pedigree: write");
      std::exit(2);
    }
    pos_ = 0;
  }

 private:
  std::FILE* f_;
  std::vector<char> buf_;
  std::size_t pos_ = 0;
};

// The records in the order `file` (record indices), written to f.
void write_records(std::FILE* f, const Records& rec, const std::vector<int32_t>& file);

}  // namespace pedigree_gen
