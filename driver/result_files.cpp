#include "driver/result_files.hpp"

#include <algorithm>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "driver/pedigree_file.hpp"
#include "support/layout.hpp"
#include "support/parallel.hpp"

namespace inb {
namespace {


// The passes below run their pieces side by side (parallel::in_pieces); a
// piece must not throw.
using parallel::in_pieces;

// Rows 1 .. n into ascending order of animal number, the whole row moving.
// The numbers are distinct (the animal numbers were checked, and added
// parents are numbers that are not animal numbers), so the order is the one
// any correct sort gives: pieces sorted side by side, then merged in pairs.
void sort_by_number(WorkStorage& w, std::int64_t n) {
  using Entry = std::pair<std::int64_t, std::int32_t>;
  std::vector<Entry> order(static_cast<std::size_t>(n));
  Entry* const o = order.data();
  in_pieces(1, n, 65536, [&](std::int64_t a, std::int64_t b) {
    for (std::int64_t r = a; r <= b; ++r) o[r - 1] = {w.IN[r], static_cast<std::int32_t>(r)};
  });
  {
    std::vector<std::pair<std::int64_t, std::int64_t>> runs;  // [begin, end) of sorted runs
    runs.reserve(16);  // at most one per piece: nothing is allocated on the threads
    std::mutex guard;
    in_pieces(0, n - 1, 65536, [&](std::int64_t a, std::int64_t b) {
      std::sort(o + a, o + b + 1);
      const std::lock_guard<std::mutex> hold(guard);
      runs.emplace_back(a, b + 1);
    });
    std::sort(runs.begin(), runs.end());
    if (runs.size() > 1) {
      std::vector<Entry> buffer(static_cast<std::size_t>(n));
      Entry* from = o;
      Entry* to = buffer.data();
      while (runs.size() > 1) {
        std::vector<std::pair<std::int64_t, std::int64_t>> merged;
        for (std::size_t k = 0; k < runs.size(); k += 2)
          merged.emplace_back(runs[k].first, k + 1 < runs.size() ? runs[k + 1].second : runs[k].second);
        in_pieces(0, static_cast<std::int64_t>(merged.size()) - 1, 1, [&](std::int64_t a, std::int64_t b) {
          for (std::int64_t m = a; m <= b; ++m) {
            const auto k = static_cast<std::size_t>(2 * m);
            if (k + 1 < runs.size())
              std::merge(from + runs[k].first, from + runs[k].second, from + runs[k + 1].first,
                         from + runs[k + 1].second, to + runs[k].first);
            else
              std::copy(from + runs[k].first, from + runs[k].second, to + runs[k].first);
          }
        });
        runs = std::move(merged);
        std::swap(from, to);
      }
      if (from != o) std::copy(from, from + n, o);
    }
  }
  std::vector<std::int64_t> moved(static_cast<std::size_t>(n) + 1);
  auto gather = [&](WorkArray<std::int64_t>& a) {
    in_pieces(1, n, 65536, [&](std::int64_t lo, std::int64_t hi) {
      for (std::int64_t r = lo; r <= hi; ++r) moved[static_cast<std::size_t>(r)] = a[o[r - 1].second];
    });
    std::copy(moved.begin() + 1, moved.end(), a.data() + 1);
  };
  gather(w.P1);
  gather(w.P2);
  // The coefficients go through D, which is no longer needed.
  in_pieces(1, n, 65536, [&](std::int64_t lo, std::int64_t hi) {
    for (std::int64_t r = lo; r <= hi; ++r) w.D[r] = w.F0[o[r - 1].second];
  });
  std::copy(w.D.data() + 1, w.D.data() + 1 + n, w.F0.data() + 1);
  for (std::int64_t r = 1; r <= n; ++r) w.IN[r] = o[r - 1].first;
}

// The lines of rows 1 .. n.  Blocks of rows are formatted side by side, each
// into a buffer of its own, and written in order of rows: a block goes to
// the file as one text (its lines with their line ends, the last line end
// added by the writing).
void write_rows(Io& io, int channel, const TextField& name, WorkStorage& w, std::int64_t n, bool csv) {
  io.openfile(channel, name, OpenMode::result);
  constexpr std::int64_t block_rows = 16384;
  const auto blocks_at_once = static_cast<std::int64_t>(parallel::usable_threads());
  // Room for a block's lines taken here, so that the threads allocate nothing.
  std::vector<std::string> text(static_cast<std::size_t>(blocks_at_once));
  for (std::string& t : text) t.reserve(static_cast<std::size_t>(std::min(n, block_rows)) * 82);
  for (std::int64_t first = 1; first <= n; first += block_rows * blocks_at_once) {
    const std::int64_t blocks = std::min(blocks_at_once, (n - first + block_rows) / block_rows);
    in_pieces(0, blocks - 1, 1, [&](std::int64_t a, std::int64_t b) {
      for (std::int64_t k = a; k <= b; ++k) {
        std::string& out = text[static_cast<std::size_t>(k)];
        out.clear();
        const std::int64_t lo = first + k * block_rows, hi = std::min(n, lo + block_rows - 1);
        for (std::int64_t r = lo; r <= hi; ++r) {
          const std::initializer_list<WriteItem> items{w.IN[r], w.P1[r], w.P2[r], w.F0[r]};
          if (csv) {
            format_csv(out, layouts::inbreeding_record, items);
            out.push_back('\n');
          } else {
            format_fixed(out, layouts::inbreeding_record, items);
            out.append("\r\n");
          }
        }
      }
    });
    for (std::int64_t k = 0; k < blocks; ++k) {
      const std::string& out = text[static_cast<std::size_t>(k)];
      io.writefixed(channel, layouts::A, {std::string_view(out).substr(0, out.size() - (csv ? 1 : 2))});
    }
  }
  io.closefile(channel);
}

}  // namespace

void write_result_files(Io& io, const RunSettings& s, WorkStorage& w, std::int32_t nadd,
                        const std::function<void(const WorkStorage&)>& in_file_order) {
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
  if (in_file_order) in_file_order(w);

  if (s.outform == 2) sort_by_number(w, n);

  // The inbreeding result file; it replaces an existing one only when it is
  // complete, and only one that the user agreed to lose.
  write_rows(io, result_channel, s.outfiles[1], w, n, s.csv);

  if (s.outform == 3) {
    sort_by_number(w, n);
    write_rows(io, sorted_channel, s.outfiles[2], w, n, s.csv);
  }
}

}  // namespace inb
