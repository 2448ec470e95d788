#include "driver/result_files.hpp"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "driver/pedigree_file.hpp"
#include "support/records/layout.hpp"
#include "support/system/parallel.hpp"

namespace inb {
namespace {


// The passes below run their pieces side by side (parallel::in_pieces); a
// piece must not throw.
using parallel::in_pieces;

// An animal's number and its row (left uninitialised when made, so that a
// large order is first written side by side).
struct Entry {
  std::int64_t number;
  std::int32_t row;
  friend bool operator<(const Entry& a, const Entry& b) { return a.number < b.number; }
};

// Rows 1 .. n in ascending order of animal number.  The numbers are distinct
// (the animal numbers were checked, and added parents are numbers that are
// not animal numbers), so the order is the one any correct sort gives: the
// rows are dealt into buckets of numbers by splitters taken from a sample,
// side by side, and the buckets are sorted side by side.
std::unique_ptr<Entry[]> rows_by_number(const WorkStorage& w, std::int64_t n) {
  std::unique_ptr<Entry[]> order(new Entry[static_cast<std::size_t>(n)]);
  Entry* const o = order.get();
  const std::int64_t* const number = w.IN.data();
  constexpr std::int64_t smallest_piece = 65536;
  const int pieces = static_cast<int>(std::clamp<std::int64_t>(n / smallest_piece, 1, parallel::usable_threads()));
  if (pieces == 1) {
    for (std::int64_t r = 1; r <= n; ++r) o[r - 1] = {number[r], static_cast<std::int32_t>(r)};
    std::sort(o, o + n);
    return order;
  }
  // Several buckets a thread, so that an uneven one costs little.
  const int buckets = 8 * pieces;
  constexpr std::int64_t per_bucket = 64;  // sample entries per bucket
  std::vector<std::int64_t> sample;
  sample.reserve(static_cast<std::size_t>(buckets * per_bucket));
  for (std::int64_t k = 0; k < buckets * per_bucket; ++k) sample.push_back(number[1 + k * n / (buckets * per_bucket)]);
  std::sort(sample.begin(), sample.end());
  std::vector<std::int64_t> splitter(static_cast<std::size_t>(buckets - 1));
  for (int b = 1; b < buckets; ++b) splitter[static_cast<std::size_t>(b - 1)] = sample[static_cast<std::size_t>(b * per_bucket)];
  const auto bucket_of = [&splitter](std::int64_t key) {
    return static_cast<std::size_t>(std::upper_bound(splitter.begin(), splitter.end(), key) - splitter.begin());
  };
  const auto first_of = [n, pieces](int p) { return 1 + n * p / pieces; };
  // count[p * buckets + b]: the rows of piece p in bucket b; then where they go.
  std::vector<std::int64_t> count(static_cast<std::size_t>(pieces * buckets), 0);
  parallel::for_each_task(pieces, [&](int p) {
    std::int64_t* const c = count.data() + static_cast<std::size_t>(p * buckets);
    for (std::int64_t r = first_of(p); r < first_of(p + 1); ++r) ++c[bucket_of(number[r])];
  });
  std::vector<std::int64_t> bucket_start(static_cast<std::size_t>(buckets) + 1);
  std::int64_t at = 0;
  for (int b = 0; b < buckets; ++b) {
    bucket_start[static_cast<std::size_t>(b)] = at;
    for (int p = 0; p < pieces; ++p) {
      std::int64_t& c = count[static_cast<std::size_t>(p * buckets + b)];
      const std::int64_t rows = c;
      c = at;
      at += rows;
    }
  }
  bucket_start[static_cast<std::size_t>(buckets)] = at;
  parallel::for_each_task(pieces, [&](int p) {
    std::int64_t* const next = count.data() + static_cast<std::size_t>(p * buckets);
    for (std::int64_t r = first_of(p); r < first_of(p + 1); ++r)
      o[next[bucket_of(number[r])]++] = {number[r], static_cast<std::int32_t>(r)};
  });
  parallel::for_each_task(buckets, [&](int b) {
    std::sort(o + bucket_start[static_cast<std::size_t>(b)], o + bucket_start[static_cast<std::size_t>(b) + 1]);
  });
  return order;
}

// The lines of rows 1 .. n, or of the rows in `order` (their numbers with
// them), in the fixed layout or as comma-separated values, to the result
// file open on the channel.  Blocks of lines are formatted side by side,
// each into a buffer of its own, and each goes to the file as one piece, in
// order; while this thread writes the blocks of one batch, the others format
// the next.  A batch has a block for each thread, or for each of the
// threads' share of `writers` files written at once.  Stops early once `stop`
// is set, or once a write of a channel written aside has failed.
void write_rows(Io& io, int channel, const WorkStorage& w, std::int64_t n, const Entry* order, bool csv,
                int writers = 1, const std::atomic<bool>* stop = nullptr) {
  constexpr std::int64_t block_rows = 16384;
  constexpr std::size_t line_length = 82;  // 80 columns and CR LF
  const auto blocks_at_once = static_cast<std::int64_t>((parallel::usable_threads() + writers - 1) / writers);
  struct Batch {
    std::int64_t first = 1, blocks = 0;
    std::vector<std::string> text;
    std::atomic<std::int64_t> next{0};
  };
  // Room for the lines taken here, so that the threads allocate nothing.
  Batch batch[2];
  for (Batch& b : batch) {
    b.text.resize(static_cast<std::size_t>(blocks_at_once));
    for (std::string& t : b.text) t.reserve(static_cast<std::size_t>(std::min(n, block_rows)) * line_length);
  }
  const auto line = [&](std::string& out, std::int64_t k) {
    // The layout I20 I20 I20 F20.6, field by field.
    std::int64_t r = k, number = 0;
    if (order != nullptr) {
      const Entry& e = order[k - 1];
      r = e.row;
      number = e.number;
    } else {
      number = w.IN[r];
    }
    if (csv) {
      format_csv(out, layouts::inbreeding_record, std::initializer_list<WriteItem>{number, w.P1[r], w.P2[r], w.F0[r]});
      out.push_back('\n');
      return;
    }
    format_integer(out, number, 20);
    format_integer(out, w.P1[r], 20);
    format_integer(out, w.P2[r], 20);
    format_real(out, w.F0[r], 20, 6);
    out.append("\r\n");
  };
  const auto prepare = [&](Batch& b, std::int64_t first) {
    b.first = first;
    b.blocks = first > n ? 0 : std::min(blocks_at_once, (n - first + block_rows) / block_rows);
    b.next.store(0);
  };
  const auto format = [&](Batch& b) {
    for (std::int64_t k; (k = b.next.fetch_add(1, std::memory_order_relaxed)) < b.blocks;) {
      std::string& out = b.text[static_cast<std::size_t>(k)];
      out.clear();
      const std::int64_t lo = b.first + k * block_rows, hi = std::min(n, lo + block_rows - 1);
      if (order == nullptr) {
        for (std::int64_t r = lo; r <= hi; ++r) line(out, r);
        continue;
      }
      // Rows in the order of their numbers lie anywhere: those of the lines
      // a little further on are fetched meanwhile.
      constexpr std::int64_t ahead = 16;
      for (std::int64_t r = lo; r <= hi; ++r) {
        if (r + ahead <= n) {
          const std::int32_t later = order[r + ahead - 1].row;
          __builtin_prefetch(&w.P1[later]);
          __builtin_prefetch(&w.P2[later]);
          __builtin_prefetch(&w.F0[later]);
        }
        line(out, r);
      }
    }
  };
  const auto format_meanwhile = [&](Batch& b, auto&& meanwhile) {
    parallel::Threads helpers;
    for (std::int64_t t = 1; t < b.blocks; ++t)
      if (!helpers.start([&format, &b] { format(b); })) break;
    meanwhile();
    format(b);
    helpers.join();
  };
  prepare(batch[0], 1);
  format_meanwhile(batch[0], [] {});
  for (int k = 0; batch[k].blocks > 0; k = 1 - k) {
    if ((stop != nullptr && stop->load(std::memory_order_relaxed)) || io.aside_failed(channel)) return;
    Batch& now = batch[k];
    Batch& after = batch[1 - k];
    prepare(after, now.first + now.blocks * block_rows);
    format_meanwhile(after, [&] {
      for (std::int64_t b = 0; b < now.blocks; ++b) io.write_lines(channel, now.text[static_cast<std::size_t>(b)]);
    });
  }
}

void write_result_file(Io& io, int channel, const TextField& name, const WorkStorage& w, std::int64_t n,
                       const Entry* order, bool csv) {
  io.openfile(channel, name, OpenMode::result);
  write_rows(io, channel, w, n, order, csv);
  io.closefile(channel);
}

// Form 3: the sorted order is found first, on every thread; then the two
// files are written side by side, each by a thread of its own (one writer,
// not the formatting, is what limits a large file): this one the lines in
// file order, another the sorted file.  When a write of the sorted file
// fails, its failure is reported once the first file is complete, as when
// the files were written one after the other; when the first file fails,
// the other stops and its failure, if any, goes unsaid.
void write_both(Io& io, const RunSettings& s, const WorkStorage& w, std::int64_t n) {
  const std::unique_ptr<Entry[]> order = rows_by_number(w, n);
  io.openfile(result_channel, s.outfiles[1], OpenMode::result);
  io.openfile(sorted_channel, s.outfiles[2], OpenMode::result);
  std::atomic<bool> stop{false};
  std::exception_ptr failure;  // no storage for the lines
  io.begin_aside(sorted_channel);
  parallel::Threads aside;
  const bool started = aside.start([&] {
    try {
      write_rows(io, sorted_channel, w, n, order.get(), s.csv, 2, &stop);
    } catch (...) {
      failure = std::current_exception();
    }
  });
  if (!started) {
    io.end_aside(sorted_channel);
    write_rows(io, result_channel, w, n, nullptr, s.csv);
    io.closefile(result_channel);
    write_rows(io, sorted_channel, w, n, order.get(), s.csv);
    io.closefile(sorted_channel);
    return;
  }
  try {
    write_rows(io, result_channel, w, n, nullptr, s.csv, 2);
    io.closefile(result_channel);
  } catch (...) {
    stop.store(true, std::memory_order_relaxed);
    aside.join();
    io.end_aside(sorted_channel, false);
    throw;
  }
  aside.join();
  io.end_aside(sorted_channel);
  if (failure) std::rethrow_exception(failure);
  io.closefile(sorted_channel);
}

}  // namespace

void write_result_files(Io& io, const RunSettings& s, WorkStorage& w, std::int32_t nadd,
                        const std::function<void(const WorkStorage&)>& in_file_order) {
  const std::int64_t n = std::int64_t{w.nped} + nadd;

  // Back to file order: IN holds each animal's input position, a permutation
  // of nadd+1 .. N, so the coefficients are scattered to their positions
  // (through D, which is no longer needed).
  in_pieces(nadd + 1, n, 65536, [&](std::int64_t a, std::int64_t b) {
    for (std::int64_t c = a; c <= b; ++c) w.D[w.IN[c]] = w.F0[c];
  });
  in_pieces(nadd + 1, n, 65536, [&](std::int64_t a, std::int64_t b) {
    for (std::int64_t r = a; r <= b; ++r) {
      w.F0[r] = w.D[r];
      w.IN[r] = r;
    }
  });
  // The added parents: unknown parents, coefficient 0.
  for (std::int64_t r = 1; r <= nadd; ++r) {
    w.P1[r] = w.P2[r] = 0;
    w.F0[r] = 0.0f;
  }
  // The numbers as written, from the pedigree file again.
  load_pedigree(io, s.infiles[1], w.nped, nadd + 1, w.in(), w.p1(), w.p2());
  if (in_file_order) in_file_order(w);

  // The inbreeding result file; it replaces an existing one only when it is
  // complete, and only one that the user agreed to lose.
  if (s.outform == 2) {
    const std::unique_ptr<Entry[]> order = rows_by_number(w, n);
    write_result_file(io, result_channel, s.outfiles[1], w, n, order.get(), s.csv);
    return;
  }
  if (s.outform != 3) {
    write_result_file(io, result_channel, s.outfiles[1], w, n, nullptr, s.csv);
    return;
  }
  write_both(io, s, w, n);
}

}  // namespace inb
