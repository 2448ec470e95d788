#include "coefficients/relationship_pass.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "coefficients/pair_ancestry.hpp"
#include "coefficients/rlscoe.hpp"
#include "support/ifind.hpp"
#include "support/layout.hpp"
#include "support/messages.hpp"
#include "support/run_stop.hpp"
#include "support/storage.hpp"
#include "support/parallel.hpp"
#include "support/record_listing.hpp"

namespace inb {
namespace {

// The position scratch file is written before the inbreeding results, on their channel.
constexpr int scratch_channel = result_channel;

// The animal numbers of the pair file, first list then second list, as read,
// with each animal's input position (in the checking phase) or code (in the
// pairing phase).  They grow with the numbers actually read.
struct PairList {
  std::int64_t first = 0, second = 0;  // the counts (a negative count counts as 0)
  std::vector<std::int64_t> number;
  std::vector<std::int64_t> place;
};

// The pair file could not be opened or read to the end of its numbers: the
// status of that failure (12 or 16).
struct PairFileFailed {
  int status;
};

// The animal numbers of the pedigree file (scratch, 1 .. nped) into ascending
// order, each file row (row_list) moving with its number.  The numbers were
// checked to be distinct, so every correct sort leaves the same order; a file
// already in ascending order, the usual case, is left as it is.
void sort_numbers_with_rows(Io& io, std::int32_t nped, std::span<std::int64_t> scratch,
                            std::span<std::int64_t> row_list) {
  const std::size_t n = static_cast<std::size_t>(nped);
  bool ascending = true;
  for (std::size_t r = 2; r <= n && ascending; ++r) ascending = scratch[r - 1] < scratch[r];
  if (ascending) return;
  struct Entry {
    std::int64_t number;
    std::int64_t row;
  };
  WorkArray<Entry> entries = local_array<Entry>(io, n, "sorting the animal numbers of the pedigree file");
  for (std::size_t r = 1; r <= n; ++r) entries[r - 1] = {scratch[r], row_list[r]};
  std::sort(entries.data(), entries.data() + n,
            [](const Entry& a, const Entry& b) { return a.number < b.number; });
  for (std::size_t r = 1; r <= n; ++r) {
    scratch[r] = entries[r - 1].number;
    row_list[r] = entries[r - 1].row;
  }
}

// The console report of a pair-file number that is not an animal of the
// pedigree file; ordinal counts the numbers of the pair file from 1.
void report_not_an_animal(Io& io, std::int64_t ordinal) {
  io.writefixed(console_out, layouts::A_A, {msg::pair_not_found1, msg::pair_not_found2});
  io.writefixed(console_out, layouts::A_I10, {msg::row_of_animal, ordinal});
  io.writefree(console_out);
  io.writefixed(console_out, layouts::A, {msg::pair_abandoned});
}

void keep(Io& io, PairList& pairs, std::int64_t number, std::int64_t position) {
  try {
    pairs.number.push_back(number);
    pairs.place.push_back(position);
  } catch (const std::bad_alloc&) {
    io.diagnostic("cannot obtain storage for the animal numbers of the pair file (" +
                  std::to_string(pairs.number.size() + 1) + " numbers)");
    io.stoprun(exit_file_or_storage);
  }
}

}  // namespace

// Threads for the pairs: the usable ones, as long as their workspaces (about
// 40 bytes per animal of the pairs' ancestry each, and the sweep tables) stay
// within 2 GB.
int pair_threads(std::int32_t m) {
  const long long per_thread = 40LL * (m + 2) + 1 + PairSweeps::bytes_for(m);
  const long long by_memory = std::max(1LL, (2LL << 30) / per_thread);
  return static_cast<int>(std::min<long long>(parallel::usable_threads(), by_memory));
}

// Builds the ancestry of the animals whose codes are given and turns these
// codes into the ancestry's own.  map (0 .. the largest of the codes) is
// scratch storage.
Ancestry ancestry_of(Io& io, std::span<const std::int64_t> sire, std::span<const std::int64_t> dam,
                     std::span<const float> dvar, std::span<const float> fcoef, std::vector<std::int64_t>& codes,
                     std::span<std::int64_t> map) {
  auto at = [](std::int64_t c) { return static_cast<std::size_t>(c); };
  const std::int64_t top = codes.empty() ? 0 : *std::max_element(codes.begin(), codes.end());
  std::fill(map.begin(), map.begin() + static_cast<std::ptrdiff_t>(top) + 1, 0);
  for (std::int64_t c : codes) map[at(c)] = 1;
  // Parents have smaller codes than their offspring: one sweep down from the
  // largest code marks every ancestor after all of its offspring.
  for (std::int64_t c = top; c >= 1; --c)
    if (map[at(c)] != 0) map[at(sire[at(c)])] = map[at(dam[at(c)])] = 1;
  map[0] = 0;
  std::int64_t m = 0;
  for (std::int64_t c = 1; c <= top; ++c)
    if (map[at(c)] != 0) map[at(c)] = ++m;

  Ancestry a;
  a.m = static_cast<std::int32_t>(m);
  const std::size_t size = at(m) + 2;
  a.sire = local_array<std::int64_t>(io, size, "the sires of the pairs' ancestry");
  a.dam = local_array<std::int64_t>(io, size, "the dams of the pairs' ancestry");
  a.dvar = local_array<float>(io, size, "the variance factors of the pairs' ancestry");
  a.fcoef = local_array<float>(io, size, "the inbreeding coefficients of the pairs' ancestry");
  a.code = local_array<std::int64_t>(io, size, "the codes of the pairs' ancestry");
  for (std::size_t k : {std::size_t{0}, size - 1}) {
    a.sire[k] = a.dam[k] = a.code[k] = 0;
    a.dvar[k] = 0.0f;
    a.fcoef[k] = 0.0f;
  }
  a.fcoef[0] = fcoef[0];
  for (std::int64_t c = 1; c <= top; ++c) {
    const std::int64_t k = map[at(c)];
    if (k == 0) continue;
    a.sire[at(k)] = map[at(sire[at(c)])];
    a.dam[at(k)] = map[at(dam[at(c)])];
    a.dvar[at(k)] = dvar[at(c)];
    a.fcoef[at(k)] = fcoef[at(c)];
    a.code[at(k)] = c;
  }
  for (std::int64_t& c : codes) c = map[at(c)];
  return a;
}

// The animal numbers of the pedigree file (scratch), read again from it, in
// ascending order with the file row of each (row_list).  A null value or a
// slash leaves the 0 set before the read.  A failure here (the file changed,
// or ended early) ends the run, not only the pass.
void read_animal_numbers(Io& io, std::int32_t nped, const TextField& pedigree_name, std::span<std::int64_t> row_list,
                         std::span<std::int64_t> scratch) {
  io.openfile(pedigree_channel, pedigree_name, OpenMode::input);
  for (std::int32_t r = 1; r <= nped; ++r) {
    std::int64_t& number = scratch[static_cast<std::size_t>(r)];
    number = 0;
    io.readfree(pedigree_channel, {&number});
  }
  io.closefile(pedigree_channel);
  for (std::int32_t r = 1; r <= nped; ++r) row_list[static_cast<std::size_t>(r)] = r;
  sort_numbers_with_rows(io, nped, scratch, row_list);
}

namespace {

// The checking phase, after read_animal_numbers: every number of the pair
// file must be an animal of the pedigree file; the input position of each
// goes to the position scratch file and to the list.  Returns false when a number is not an animal (the
// console says which).  A pair file that fails throws PairFileFailed, a
// failed scratch file FileFailure.
bool check_pairs(Io& io, std::int32_t nped, std::int32_t nadd, std::span<const TextField> infiles,
                 std::span<const TextField> outfiles, std::span<std::int64_t> row_list,
                 std::span<std::int64_t> scratch, PairList& pairs) {
  try {
    io.openfile(pair_channel, infiles[2], OpenMode::input);
  } catch (const FileFailure& failure) {
    throw PairFileFailed{failure.status};
  }
  // The positions go to a scratch file under a temporary name beside the
  // inbreeding result file; it is removed when it is closed.
  io.openfile(scratch_channel, outfiles[1], OpenMode::scratch);

  // A read of the pair file that ends the run (its end before the counts
  // are met, the error count of free-form reading, a failed read) ends only
  // this pass.
  auto read_pair_file = [&](std::initializer_list<ReadItem> items) {
    try {
      io.readfree(pair_channel, items);
    } catch (const RunStop& stop) {
      throw PairFileFailed{stop.status};
    }
  };
  std::int32_t first_count = 0;
  std::int32_t second_count = 0;
  io.watch_rest_of_lines(pair_channel);
  read_pair_file({&first_count, &second_count});
  pairs.first = std::max<std::int32_t>(first_count, 0);
  pairs.second = std::max<std::int32_t>(second_count, 0);

  const std::span<const std::int64_t> sorted_numbers(scratch);
  const std::int64_t numbers = pairs.first + pairs.second;
  std::int64_t first_missing = 0, missing = 0;
  std::vector<ListedEntry> listed;
  for (std::int64_t k = 1; k <= numbers; ++k) {
    std::int64_t number = 0;
    if (first_missing == 0) {
      read_pair_file({&number});
    } else {
      // After a number that is no animal, the rest are read only to list
      // every such number; the pass is abandoned whatever they hold.
      try {
        if (!io.readfree(pair_channel, {&number}, AtEnd::branch)) break;
      } catch (const RunStop&) {
        break;
      }
    }
    const std::int32_t place = ifind(number, nped, sorted_numbers);
    if (place == 0) {
      if (first_missing == 0) first_missing = k;
      if (++missing <= static_cast<std::int64_t>(entries_listed))
        listed.push_back({"",
                          {io.last_read_offset(pair_channel)},
                          ": the animal number " + std::to_string(number) + " (number " + std::to_string(k) +
                              " of the pair file, " + (k <= pairs.first ? "first" : "second") +
                              " list) is not an animal of the pedigree file " + std::string(infiles[1].trimmed()) +
                              " (a parent listed only as a sire or dam is none either); correct the number or "
                              "remove it and lower the count of its list"});
      continue;
    }
    if (first_missing != 0) continue;
    const std::int64_t position = row_list[static_cast<std::size_t>(place)] + nadd;
    io.writefree(scratch_channel, {position});
    keep(io, pairs, number, position);
  }
  const Io::RestOfLines rest = io.rest_of_lines(pair_channel, first_missing == 0);
  if (rest.lines > 0)
    io.diagnostic("note: " + io.line_of_offset(pair_channel, rest.first_offset) +
                  ": text after the numbers read from a line is not read; " + std::to_string(rest.lines) +
                  (rest.lines == 1 ? " line holds" : " lines hold") +
                  " such text. The pair file holds a line with the two counts (the numbers of animals in the first and "
                  "in the second list), then one animal number a line: the first list, then the second list; a "
                  "second number on a line, or numbers beyond the counts, are passed over");
  if (first_missing != 0) {
    const std::string pair_name(infiles[2].trimmed());
    list_records(io, pair_name, ListedBy::offset,
                 std::to_string(missing) + (missing == 1 ? " number" : " numbers") + " of the pair file " + pair_name +
                     (missing == 1 ? " is" : " are") + " not an animal of the pedigree file " +
                     "(all of them are listed here):",
                 listed, missing, "such numbers");
    report_not_an_animal(io, first_missing);
    io.closefile(pair_channel);
    io.closefile(scratch_channel);
    return false;
  }
  io.closefile(pair_channel);
  io.closefile(scratch_channel);
  return true;
}

// The pairing phase: the relationship of every pair, written to the
// relationship result file in pair-file order.  A failed result file throws
// FileFailure.
void write_relationships(Io& io, std::int32_t nped, std::int32_t nadd, std::span<std::int64_t> animal,
                         std::span<std::int64_t> sire, std::span<std::int64_t> dam, std::span<float> dvar,
                         std::span<float> fcoef, std::span<const TextField> outfiles,
                         std::span<std::int64_t> row_list, std::span<std::int64_t> scratch, PairList& pairs,
                         std::int64_t pairs_per_block, PairFigures* figures) {
  const std::int64_t n = std::int64_t{nped} + nadd;
  const std::size_t virtual_offspring = static_cast<std::size_t>(n + 1);
  const std::int64_t first = pairs.first, second = pairs.second;
  // The positions nadd+1 .. N of the file's animals are a permutation of their
  // codes' range, so the row list becomes a map from position to code and
  // animal stays in code order.
  for (std::int64_t c = nadd + 1; c <= n; ++c)
    row_list[static_cast<std::size_t>(animal[static_cast<std::size_t>(c)])] = c;
  for (std::int64_t& place : pairs.place) place = row_list[static_cast<std::size_t>(place)];

  io.openfile(relationship_channel, outfiles[3], OpenMode::result);

  if (first > 0 && second > 0) {
    // The traversals work on the pairs' ancestry alone.
    Ancestry sub = ancestry_of(io, sire, dam, dvar, fcoef, pairs.place, scratch);
    auto root_of_one_plus_f = [&](std::int64_t code) {
      return static_cast<float>(std::sqrt(1.0 + static_cast<double>(sub.fcoef[static_cast<std::size_t>(code)])));
    };
    // sqrt(1 + F) of each second-list animal, the same for every first-list
    // animal it is paired with.
    std::vector<float> second_root;
    try {
      second_root.reserve(static_cast<std::size_t>(second));
    } catch (const std::bad_alloc&) {
      io.diagnostic("cannot obtain storage for the second list of the pair file (" + std::to_string(second) +
                    " animals)");
      io.stoprun(exit_file_or_storage);
    }
    for (std::int64_t b = 0; b < second; ++b)
      second_root.push_back(root_of_one_plus_f(pairs.place[static_cast<std::size_t>(first + b)]));
    // Workspaces for the threads that share the pairs: the first one is
    // needed, the others only where storage allows.
    std::vector<std::unique_ptr<RelationshipWorkspace>> works;
    works.push_back(std::make_unique<RelationshipWorkspace>(io, sub.m));
    const std::int64_t pair_count = first * second;
    const int wanted = pair_count < 64 ? 1 : pair_threads(sub.m);
    while (static_cast<int>(works.size()) < wanted) {
      auto w = std::make_unique<RelationshipWorkspace>();
      if (!w->try_obtain(sub.m)) break;
      works.push_back(std::move(w));
    }
    for (auto& w : works) w->copy_pedigree(sub.sire.span(), sub.dam.span(), sub.dvar.span());
    // Where storage allows, a thread sweeps the pairs of one first-list
    // animal with several second-list animals at once.
    std::vector<std::unique_ptr<PairSweeps>> sweeps;
    while (sweeps.size() < works.size()) {
      auto p = std::make_unique<PairSweeps>();
      if (!p->try_obtain(sub.m)) break;
      p->copy_pedigree(sub.sire.span(), sub.dam.span(), sub.dvar.span());
      sweeps.push_back(std::move(p));
    }

    // The first-list animals in blocks: the block's pairs are computed by
    // the threads, then written in pair order by the calling thread while
    // the others compute the next block.
    const std::int64_t rows_per_block = std::clamp<std::int64_t>(pairs_per_block / second, 1, first);
    std::vector<float> buffer[2];
    try {
      for (std::vector<float>& b : buffer) b.resize(static_cast<std::size_t>(rows_per_block * second));
    } catch (const std::bad_alloc&) {
      io.diagnostic("cannot obtain storage for the relationship coefficients of " + std::to_string(second) + " pairs");
      io.stoprun(exit_file_or_storage);
    }
    auto coefficient_of = [&](RelationshipWorkspace& w, std::int64_t a, std::int64_t b) {
      const std::int64_t code_a = pairs.place[static_cast<std::size_t>(a)];
      const std::int64_t code_b = pairs.place[static_cast<std::size_t>(first + b)];
      const double f = static_cast<double>(pair_inbreeding(w, sub.fcoef.span(), code_a, code_b));
      const double sa = static_cast<double>(root_of_one_plus_f(code_a));
      const double sb = static_cast<double>(second_root[static_cast<std::size_t>(b)]);
      return static_cast<float>((f + f) / (sa * sb));
    };
    // One block: its first first-list animal, its rows, where its
    // coefficients go, and its tasks (up to `rows_per_task` first-list
    // animals with one group of `width` second-list animals), handed out in
    // turn.
    constexpr std::int64_t rows_per_task = 32;
    // A sweep takes two first-list animals, each with the same half a sweep
    // of second-list animals: their joint ancestry is smaller than that of
    // one with twice as many (10^4 x 10^3 pairs of a dairy pedigree took
    // 15 % less time than with one, 8 % less than with four).
    constexpr std::int64_t across = 2;
    const std::int64_t width = (sweeps.empty() ? 16 : sweeps[0]->lanes()) / across;
    const std::int64_t columns = (second + width - 1) / width;
    struct Block {
      std::int64_t a0 = 0, rows = 0, strips = 0, tasks = 0;
      float* out = nullptr;
      std::atomic<std::int64_t> next{0};
    };
    auto prepare = [&](Block& job, std::int64_t a0, float* out) {
      job.a0 = a0;
      job.rows = std::min(rows_per_block, first - a0);
      job.strips = (job.rows + rows_per_task - 1) / rows_per_task;
      job.tasks = columns * job.strips;
      job.out = out;
      job.next.store(0);
    };
    // The pairs of first-list animals r0 .. r1 - 1 of the block with the
    // second-list animals b0 .. b1 - 1, `across` first-list animals a sweep:
    // going through the first-list animals with the same second-list ones
    // keeps their joint ancestry in the processor's caches from one sweep to
    // the next.
    auto coefficients_of = [&](PairSweeps& group, const Block& job, std::int64_t r0, std::int64_t r1, std::int64_t b0,
                               std::int64_t b1) {
      std::int64_t code_a[16], code_b[16];
      float f[16];
      const int count = static_cast<int>(b1 - b0);
      for (std::int64_t r = r0; r < r1; r += across) {
        const int firsts = static_cast<int>(std::min(across, r1 - r));
        for (int i = 0; i < firsts; ++i)
          for (int j = 0; j < count; ++j) {
            code_a[i * count + j] = pairs.place[static_cast<std::size_t>(job.a0 + r + i)];
            code_b[i * count + j] = pairs.place[static_cast<std::size_t>(first + b0 + j)];
          }
        group.pair_inbreeding(sub.fcoef.span(), code_a, code_b, firsts * count, f);
        for (int i = 0; i < firsts; ++i) {
          const double sa = static_cast<double>(root_of_one_plus_f(code_a[i * count]));
          float* const out = job.out + (r + i) * second + b0;
          for (int j = 0; j < count; ++j) {
            const double fj = static_cast<double>(f[i * count + j]);
            const double sb = static_cast<double>(second_root[static_cast<std::size_t>(b0 + j)]);
            out[j] = static_cast<float>((fj + fj) / (sa * sb));
          }
        }
      }
    };
    auto work_through = [&](std::size_t t, Block& job) {
      RelationshipWorkspace& w = *works[t];
      PairSweeps* const group = t < sweeps.size() ? sweeps[t].get() : nullptr;
      for (std::int64_t task; (task = job.next.fetch_add(1, std::memory_order_relaxed)) < job.tasks;) {
        const std::int64_t b0 = task / job.strips * width, b1 = std::min(second, b0 + width);
        const std::int64_t r0 = task % job.strips * rows_per_task, r1 = std::min(job.rows, r0 + rows_per_task);
        if (group != nullptr) {
          coefficients_of(*group, job, r0, r1, b0, b1);
        } else {
          for (std::int64_t r = r0; r < r1; ++r)
            for (std::int64_t b = b0; b < b1; ++b) job.out[r * second + b] = coefficient_of(w, job.a0 + r, b);
        }
      }
    };
    auto write_block = [&](const Block& job) {
      const std::int64_t in_block = job.rows * second;
      for (std::int64_t k = 0; k < in_block; ++k) {
        const std::int64_t a = pairs.number[static_cast<std::size_t>(job.a0 + k / second)];
        const std::int64_t b = pairs.number[static_cast<std::size_t>(first + k % second)];
        io.writefixed(relationship_channel, layouts::relationship_record, {a, b, job.out[k]});
        if (figures != nullptr) figures->add(job.out[k], a, b);
      }
    };
    // Computes a block on the threads while `meanwhile` runs on this one,
    // which then takes its share.
    auto compute = [&](Block& job, auto&& meanwhile) {
      parallel::Threads helpers;
      for (std::size_t t = 1; t < works.size() && static_cast<std::int64_t>(t) < job.tasks; ++t) {
        // When no more threads start, those started and this one share the block.
        if (!helpers.start([&work_through, &job, t] { work_through(t, job); })) break;
      }
      meanwhile();
      work_through(0, job);
      helpers.join();
    };
    Block jobs[2];
    prepare(jobs[0], 0, buffer[0].data());
    compute(jobs[0], [] {});
    for (int k = 0;; k = 1 - k) {
      const std::int64_t a0 = jobs[k].a0 + jobs[k].rows;
      if (a0 >= first) {
        write_block(jobs[k]);
        break;
      }
      prepare(jobs[1 - k], a0, buffer[1 - k].data());
      compute(jobs[1 - k], [&] { write_block(jobs[k]); });
    }
    // The virtual offspring of the last pair, in the whole pedigree's codes,
    // as a pass pair by pair leaves it: the smaller code in the dam slot (the
    // two were exchanged when the first-list animal had it), the first-list
    // animal put back in the sire slot.
    const std::int64_t last_a = pairs.place[static_cast<std::size_t>(first - 1)];
    const std::int64_t last_b = pairs.place[static_cast<std::size_t>(first + second - 1)];
    const std::int64_t hi = std::max(last_a, last_b), lo = std::min(last_a, last_b);
    sire[virtual_offspring] = sub.code[static_cast<std::size_t>(last_a)];
    dam[virtual_offspring] = sub.code[static_cast<std::size_t>(lo)];
    dvar[virtual_offspring] = variance_factor(sub.fcoef[static_cast<std::size_t>(hi)], sub.fcoef[static_cast<std::size_t>(lo)]);
    fcoef[virtual_offspring] = pair_inbreeding(*works[0], sub.fcoef.span(), last_a, last_b);
    fcoef[0] = -1.0f;
  }
  io.closefile(relationship_channel);
}

}  // namespace

std::int32_t relationship_pass(Io& io, std::int32_t nped, std::int32_t nadd, std::span<std::int64_t> animal,
                               std::span<std::int64_t> sire, std::span<std::int64_t> dam, std::span<float> dvar,
                               std::span<float> fcoef, std::span<const TextField> infiles,
                               std::span<const TextField> outfiles, std::span<std::int64_t> row_list,
                               std::span<std::int64_t> scratch, std::int64_t pairs_per_block,
                               PairFigures* figures) {
  // The one way out of an abandoned pass: its files closed (a result or
  // scratch file that failed is gone already, and one still open is removed),
  // a diagnostic, and the status noted for the end of the run, which goes on
  // to write the inbreeding results.
  auto abandon = [&](int status, bool pair_file) {
    io.closefile(pair_channel);
    try {
      io.closefile(scratch_channel, Disposition::remove);
      io.closefile(relationship_channel, Disposition::remove);
    } catch (const FileFailure&) {
    }
    if (pair_file)
      io.diagnostic("the relationship pass is abandoned: the pair file " + std::string(infiles[2].trimmed()) +
                    " could not be read to the end of its numbers; no relationship results are written");
    io.note_outcome(status);
    return 1;
  };
  read_animal_numbers(io, nped, infiles[1], row_list, scratch);
  try {
    PairList pairs;
    if (!check_pairs(io, nped, nadd, infiles, outfiles, row_list, scratch, pairs)) return 1;
    write_relationships(io, nped, nadd, animal, sire, dam, dvar, fcoef, outfiles, row_list, scratch, pairs,
                        pairs_per_block, figures);
  } catch (const PairFileFailed& failure) {
    return abandon(failure.status, true);
  } catch (const FileFailure&) {
    // The record layer has named the file and removed it.
    return abandon(exit_file_or_storage, false);
  }
  return 0;
}

}  // namespace inb
