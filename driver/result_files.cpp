#include "driver/result_files.hpp"

#include <algorithm>
#include <utility>
#include <vector>

#include "driver/pedigree_file.hpp"
#include "support/layout.hpp"

namespace inb {
namespace {

constexpr int result_channel = 21;
constexpr int sorted_channel = 22;

// Rows 1 .. n into ascending order of animal number, the whole row moving.
// The numbers are distinct (the animal numbers were checked, and added
// parents are numbers that are not animal numbers), so the order is the one
// any correct sort gives.
void sort_by_number(WorkStorage& w, std::int64_t n) {
  std::vector<std::pair<std::int64_t, std::int32_t>> order(static_cast<std::size_t>(n));
  for (std::int64_t r = 1; r <= n; ++r) order[static_cast<std::size_t>(r - 1)] = {w.IN[r], static_cast<std::int32_t>(r)};
  std::sort(order.begin(), order.end());
  std::vector<std::int64_t> moved(static_cast<std::size_t>(n) + 1);
  auto gather = [&](WorkArray<std::int64_t>& a) {
    for (std::int64_t r = 1; r <= n; ++r) moved[static_cast<std::size_t>(r)] = a[order[static_cast<std::size_t>(r - 1)].second];
    std::copy(moved.begin() + 1, moved.end(), a.data() + 1);
  };
  gather(w.P1);
  gather(w.P2);
  // The coefficients go through D, which is no longer needed.
  for (std::int64_t r = 1; r <= n; ++r) w.D[r] = w.F0[order[static_cast<std::size_t>(r - 1)].second];
  std::copy(w.D.data() + 1, w.D.data() + 1 + n, w.F0.data() + 1);
  for (std::int64_t r = 1; r <= n; ++r) w.IN[r] = order[static_cast<std::size_t>(r - 1)].first;
}

void write_rows(Io& io, int channel, const TextField& name, WorkStorage& w, std::int64_t n) {
  io.openfile(channel, name, OpenMode::create_new);
  for (std::int64_t r = 1; r <= n; ++r)
    io.writefixed(channel, layouts::inbreeding_record, {w.IN[r], w.P1[r], w.P2[r], w.F0[r]});
  io.closefile(channel);
}

}  // namespace

void write_result_files(Io& io, const RunSettings& s, WorkStorage& w, std::int32_t nadd) {
  const std::int64_t n = std::int64_t{w.nped} + nadd;

  // Back to file order: IN holds each animal's input position, a permutation
  // of nadd+1 .. N, so the coefficients are scattered to their positions
  // (through D, which is no longer needed).
  for (std::int64_t c = nadd + 1; c <= n; ++c) w.D[w.IN[c]] = w.F0[c];
  for (std::int64_t r = nadd + 1; r <= n; ++r) {
    w.F0[r] = w.D[r];
    w.IN[r] = r;
  }
  // The added parents: unknown parents, coefficient 0.
  for (std::int64_t r = 1; r <= nadd; ++r) {
    w.P1[r] = w.P2[r] = 0;
    w.F0[r] = 0.0f;
  }
  // The numbers as written, from the pedigree file again.
  load_pedigree(io, s.infiles[1], w.nped, nadd + 1, w.in(), w.p1(), w.p2());

  if (s.outform == 2) sort_by_number(w, n);

  // The inbreeding result file.  When the user agreed to overwrite it, or the
  // relationship pass kept its positions under this name, it is removed first.
  if (s.overwrite_yes() || s.relationship_yes()) {
    io.openfile(result_channel, s.outfiles[1], OpenMode::open_or_create);
    io.closefile(result_channel, Disposition::remove);
    io.unregister_scratch();
  }
  write_rows(io, result_channel, s.outfiles[1], w, n);

  if (s.outform == 3) {
    sort_by_number(w, n);
    write_rows(io, sorted_channel, s.outfiles[2], w, n);
  }
}

}  // namespace inb
