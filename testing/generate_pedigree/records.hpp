#pragma once
// The listed records of a generated pedigree and the references to parents.
#include <cstddef>
#include <cstdint>
#include <vector>

namespace pedigree_gen {

constexpr int32_t kUnknown = -1;  // parent reference: unknown; <= -2: unlisted number -(r+2)

struct Records {
  std::vector<int64_t> number;
  std::vector<int32_t> sire, dam;  // indices of listed records, kUnknown, or unlisted
  std::vector<int32_t> day;        // birth date, days since the start of the earliest year
  std::vector<int32_t> tag;        // 2 * (domestic herd + 1) + male; herd -1 for foreign animals
  std::vector<int64_t> unlisted;   // numbers of the unlisted parents

  void reserve(std::size_t n) {
    number.reserve(n);
    sire.reserve(n);
    dam.reserve(n);
    day.reserve(n);
    tag.reserve(n);
  }
  int32_t add(int64_t num, int32_t s, int32_t d, int32_t birth_day, bool is_male, int32_t h) {
    number.push_back(num);
    sire.push_back(s);
    dam.push_back(d);
    day.push_back(birth_day);
    tag.push_back(2 * (h + 1) + (is_male ? 1 : 0));
    return static_cast<int32_t>(number.size() - 1);
  }
  int32_t add_unlisted(int64_t num) {
    unlisted.push_back(num);
    return -2 - static_cast<int32_t>(unlisted.size() - 1);
  }
  std::size_t size() const { return number.size(); }
};

// The number written for a parent reference: 0 when unknown.
inline int64_t parent_number(const Records& rec, int32_t r) {
  if (r == kUnknown) return 0;
  if (r >= 0) return rec.number[r];
  return rec.unlisted[static_cast<std::size_t>(-2 - r)];
}

}  // namespace pedigree_gen
