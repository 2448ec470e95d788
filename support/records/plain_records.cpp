#include "support/records/plain_records.hpp"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cerrno>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "support/records/digits.hpp"
#include "support/system/parallel.hpp"
#include "support/system/platform.hpp"

namespace inb {
namespace {

constexpr std::size_t block_size = std::size_t{4} << 20;
constexpr long long bytes_per_thread = 8LL << 20;

bool is_blank(char c) { return c == ' ' || c == '\t'; }

enum class Plain { record, blank, no };

// One line that starts at p and ends with a LF before `whole`: a plain
// record (read into x, y, z), a line of blanks and tabs alone (no record), or
// neither.  Unless neither, p moves past that LF.
Plain plain_line(const char*& p, const char* whole, std::int64_t& x, std::int64_t& y, std::int64_t& z) {
  while (is_blank(*p)) ++p;
  if (*p == '\n' || (*p == '\r' && p[1] == '\n')) {
    p += *p == '\n' ? 1 : 2;
    return Plain::blank;
  }
  if (!(p = plain_integer(p, whole, 64, x))) return Plain::no;
  std::int64_t* rest[2] = {&y, &z};
  for (std::int64_t* item : rest) {
    if (is_blank(*p)) {
      while (is_blank(*p)) ++p;
      if (*p == ',') ++p;
    } else if (*p == ',') {
      ++p;
    } else {
      return Plain::no;  // the line's end, a slash or a carriage return before the third value
    }
    while (is_blank(*p)) ++p;
    if (!(p = plain_integer(p, whole, 64, *item))) return Plain::no;
  }
  if (*p != '\n') {
    // The rest of the line is discarded; a CR in it other than that of a
    // CR LF ends a line there, which only the free-form reader follows.
    const char* lf = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(whole - p)));
    const void* cr = std::memchr(p, '\r', static_cast<std::size_t>(lf - p));
    if (cr && static_cast<const char*>(cr) != lf - 1) return Plain::no;
    p = lf;
  }
  ++p;
  return Plain::record;
}

// Runs work(t) for every stretch t, stretch 0 on the calling thread.  When a
// thread cannot be started (little memory, a limit on threads), its stretch
// is done on the calling thread instead.  A stretch whose buffer cannot be
// had sets failed (the caller then reads the file the slow way).
template <class Work>
void for_each_stretch(int threads, std::atomic<bool>& failed, Work&& work) {
  auto guarded = [&failed, &work](int t) {
    try {
      work(t);
    } catch (const std::bad_alloc&) {
      failed = true;
    }
  };
  parallel::for_each_task(threads, guarded);
}

// Counts the lines and the records of a stretch block by block.  Every CR
// ends a line, and a LF right after a CR belongs to that line end; a record
// is counted at the first byte of its line that is not a blank or a tab.
struct LineCounter {
  long long lines = 0, records = 0;
  bool open = false;      // bytes of the current line seen
  bool text = false;      // the current line holds more than blanks and tabs
  bool skip_lf = false;   // the previous block ended with a CR

  void block(const char* p, const char* end) {
    if (skip_lf && p < end && *p == '\n') ++p;
    skip_lf = false;
    // Without a CR in the block, a line ends at its LF alone.
    const bool has_cr = std::memchr(p, '\r', static_cast<std::size_t>(end - p)) != nullptr;
    while (p < end) {
      if (!text) {
        while (p < end && is_blank(*p)) {
          ++p;
          open = true;
        }
        if (p == end) return;
        if (*p == '\n' || *p == '\r') {
          line_end(p, end);
          continue;
        }
        text = open = true;
        ++records;
      }
      const char* e = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
      if (has_cr) {
        const char* stop = e ? e : end;
        if (const void* cr = std::memchr(p, '\r', static_cast<std::size_t>(stop - p))) e = static_cast<const char*>(cr);
      }
      if (!e) return;
      p = e;
      line_end(p, end);
    }
  }

  void line_end(const char*& p, const char* end) {
    ++lines;
    open = text = false;
    if (*p++ == '\r') {
      if (p == end)
        skip_lf = true;
      else if (*p == '\n')
        ++p;
    }
  }

  // At the end of the stretch: a last line without a line end counts.
  void finish() {
    if (open) ++lines;
    open = text = false;
  }
};

}  // namespace

bool divide_and_count(int fd, Stretches& st) {
  const auto info = platform::file_info(fd);
  if (!info) return false;
  const long long size = info->size;
  st.threads = static_cast<int>(std::clamp<long long>(size / bytes_per_thread + 1, 1, parallel::usable_threads()));
  const auto n = static_cast<std::size_t>(st.threads);
  st.bound.assign(n + 1, 0);
  st.bound[n] = size;
  std::vector<char> probe(1 << 16);
  if (size >= 3 && platform::read_at(fd, probe.data(), 3, 0) == 3 && std::memcmp(probe.data(), "\xEF\xBB\xBF", 3) == 0)
    st.bound[0] = 3;
  for (std::size_t t = 1; t < n; ++t) {
    long long pos = std::max(size * static_cast<long long>(t) / st.threads, st.bound[t - 1]);
    long long found = size;
    while (pos < size) {
      const long got = platform::read_at(fd, probe.data(), probe.size(), pos);
      if (got <= 0) return false;
      const void* lf = std::memchr(probe.data(), '\n', static_cast<std::size_t>(got));
      if (lf) {
        found = pos + (static_cast<const char*>(lf) - probe.data()) + 1;
        break;
      }
      pos += got;
    }
    st.bound[t] = found;
  }

  std::atomic<bool> failed{false};
  std::vector<LineCounter> counters(n);
  for_each_stretch(st.threads, failed, [&](int t) {
    const auto ti = static_cast<std::size_t>(t);
    auto buffer = std::make_unique_for_overwrite<char[]>(block_size);
    long long pos = st.bound[ti];
    const long long stop = st.bound[ti + 1];
    LineCounter& counter = counters[ti];
    while (pos < stop && !failed.load(std::memory_order_relaxed)) {
      const long got = platform::read_at(fd, buffer.get(), static_cast<std::size_t>(std::min<long long>(block_size, stop - pos)), pos);
      if (got <= 0) {
        failed = true;
        break;
      }
      counter.block(buffer.get(), buffer.get() + got);
      pos += got;
    }
    counter.finish();
  });
  if (failed) return false;
  st.first_line.assign(n + 1, 0);
  st.first_record.assign(n + 1, 0);
  for (std::size_t t = 0; t < n; ++t) {
    st.first_line[t + 1] = st.first_line[t] + counters[t].lines;
    st.first_record[t + 1] = st.first_record[t] + counters[t].records;
  }
  return true;
}

bool read_plain_records(int fd, const Stretches& st, std::int64_t count, std::int64_t first_row,
                        std::span<std::int64_t> a, std::span<std::int64_t> b, std::span<std::int64_t> c) {
  const int threads = st.threads;
  const auto& bound = st.bound;
  const auto& first_record = st.first_record;
  if (first_record[static_cast<std::size_t>(threads)] < count) return false;
  std::atomic<bool> failed{false};

  // Parse, each stretch into its own rows.
  for_each_stretch(threads, failed, [&](int t) {
    long long line = first_record[static_cast<std::size_t>(t)];  // records before the next one
    if (line >= count) return;
    // One byte more than a block, for the LF that ends a last line without one.
    auto buffer = std::make_unique_for_overwrite<char[]>(block_size + 1);
    long long pos = bound[static_cast<std::size_t>(t)];
    const long long stop = bound[static_cast<std::size_t>(t) + 1];
    std::size_t held = 0;  // bytes of an unfinished line at the buffer's start
    while (line < count && !failed.load(std::memory_order_relaxed)) {
      const bool more = pos < stop;
      if (more) {
        const long got = platform::read_at(fd, buffer.get() + held,
                                           static_cast<std::size_t>(std::min<long long>(block_size - held, stop - pos)), pos);
        if (got <= 0) {
          failed = true;
          return;
        }
        held += static_cast<std::size_t>(got);
        pos += got;
      }
      const char* p = buffer.get();
      char* end = buffer.get() + held;
      // At the end of the file, what is left is its last line, without a LF:
      // it reads as if it had one (its copy here gets one).
      if (!more && held > 0) *end++ = '\n';
      // The lines that end in this buffer, each read where it stands.
      const char* whole = end;  // just after the last LF (lines are short)
      while (whole > p && whole[-1] != '\n') --whole;
      while (line < count && p < whole) {
        const auto r = static_cast<std::size_t>(first_row + line);
        const Plain got = plain_line(p, whole, a[r], b[r], c[r]);
        if (got == Plain::no) {
          failed = true;
          return;
        }
        if (got == Plain::record) ++line;
      }
      if (!more) {
        // Fewer records here than counted: lines that only the free-form
        // reader divides as counted (a lone CR).
        if (line < std::min<long long>(count, first_record[static_cast<std::size_t>(t) + 1])) failed = true;
        break;
      }
      held = static_cast<std::size_t>(end - p);
      if (held == block_size) {  // a line longer than a block: not plain
        failed = true;
        return;
      }
      std::memmove(buffer.get(), p, held);
    }
  });
  return !failed;
}

}  // namespace inb
