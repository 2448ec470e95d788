#include "testing/generate_pedigree/writer.hpp"

#include <algorithm>
#include <array>

namespace pedigree_gen {

void write_records(std::FILE* f, const Records& rec, const std::vector<int32_t>& file) {
  // In batches: the scattered loads of a batch are independent of each
  // other, so the processor overlaps their cache misses.
  Writer w(f);
  constexpr std::size_t kBatch = 512;
  std::array<int64_t, kBatch> a, s, d;
  std::array<int32_t, kBatch> si, di;
  for (std::size_t start = 0; start < file.size(); start += kBatch) {
    const std::size_t m = std::min(kBatch, file.size() - start);
    for (std::size_t k = 0; k < m; ++k) {
      const int32_t i = file[start + k];
      a[k] = rec.number[i];
      si[k] = rec.sire[i];
      di[k] = rec.dam[i];
    }
    for (std::size_t k = 0; k < m; ++k) {
      s[k] = parent_number(rec, si[k]);
      d[k] = parent_number(rec, di[k]);
    }
    for (std::size_t k = 0; k < m; ++k) w.line(a[k], s[k], d[k]);
  }
  w.flush();
}

}  // namespace pedigree_gen
