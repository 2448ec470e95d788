// The loading pass's fast path: a pedigree file whose every line is a plain
// record of three integers is read by several threads at once, each taking a
// stretch of whole lines, straight into the rows of the work arrays.  Anything
// else in the file (fewer values on a line, an empty line, null values,
// slashes, repeat counts, quotes, stray characters, numbers out of range)
// sends the caller back to the free-form reader, which alone knows how such
// lines read.
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "support/channel.hpp"
#include "support/platform.hpp"

namespace inb {
namespace {

constexpr std::size_t block_size = std::size_t{4} << 20;
constexpr long long bytes_per_thread = 8LL << 20;

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// Parses one value at p (a sign, then 1 to 19 digits, then a character that
// ends a value); false when the value is not plain.
bool plain_value(const char*& p, const char* end, std::int64_t& out) {
  bool negative = false;
  if (p < end && (*p == '-' || *p == '+')) {
    negative = *p == '-';
    ++p;
  }
  const char* digits = p;
  std::uint64_t v = 0;
  while (p < end && static_cast<unsigned>(*p - '0') < 10) {
    v = v * 10 + static_cast<unsigned>(*p - '0');
    ++p;
    if (p - digits > 19) return false;
  }
  if (p == digits) return false;
  if (p - digits == 19) {
    // Nineteen digits may exceed the 64-bit range: compare them as text.
    const char* limit = negative ? "9223372036854775808" : "9223372036854775807";
    if (std::memcmp(digits, limit, 19) > 0) return false;
  }
  if (p < end) {
    const char c = *p;
    if (!(is_blank(c) || c == ',' || c == '/' || c == '\r' || c == '\n')) return false;
  }
  out = negative ? static_cast<std::int64_t>(0 - v) : static_cast<std::int64_t>(v);
  return true;
}

// One line [p, end) without its LF; false when it is not a plain record.
bool plain_line(const char* p, const char* end, std::int64_t& x, std::int64_t& y, std::int64_t& z) {
  while (p < end && is_blank(*p)) ++p;
  if (!plain_value(p, end, x)) return false;
  std::int64_t* rest[2] = {&y, &z};
  for (std::int64_t* item : rest) {
    if (p == end) return false;
    if (is_blank(*p)) {
      while (p < end && is_blank(*p)) ++p;
      if (p < end && *p == ',') ++p;
    } else if (*p == ',') {
      ++p;
    } else {
      return false;  // a slash or a carriage return before the third value
    }
    while (p < end && is_blank(*p)) ++p;
    if (!plain_value(p, end, *item)) return false;
  }
  return true;
}

}  // namespace

bool Io::read_plain_records(int number, std::int64_t count, std::int64_t first_row, std::span<std::int64_t> a,
                            std::span<std::int64_t> b, std::span<std::int64_t> c) {
  Channel& ch = reading(number);
  if (ch.console || count <= 0) return count == 0;
  const auto info = platform::file_info(ch.fd);
  if (!info) return false;
  const long long size = info->size;

  unsigned hw = std::max(1u, std::thread::hardware_concurrency());
  const auto threads = static_cast<int>(std::clamp<long long>(size / bytes_per_thread + 1, 1, hw));

  // Stretch boundaries, each just after a line feed.
  std::vector<long long> bound(static_cast<std::size_t>(threads) + 1);
  bound[0] = 0;
  bound[static_cast<std::size_t>(threads)] = size;
  {
    std::vector<char> probe(1 << 16);
    for (int t = 1; t < threads; ++t) {
      long long pos = std::max(size * t / threads, bound[static_cast<std::size_t>(t) - 1]);
      long long found = size;
      while (pos < size) {
        const long got = platform::read_at(ch.fd, probe.data(), probe.size(), pos);
        if (got <= 0) return false;
        const void* lf = std::memchr(probe.data(), '\n', static_cast<std::size_t>(got));
        if (lf) {
          found = pos + (static_cast<const char*>(lf) - probe.data()) + 1;
          break;
        }
        pos += got;
      }
      bound[static_cast<std::size_t>(t)] = found;
    }
  }

  std::atomic<bool> failed{false};
  auto for_each_stretch = [&](auto&& work) {
    std::vector<std::thread> pool;
    for (int t = 1; t < threads; ++t) pool.emplace_back(work, t);
    work(0);
    for (auto& th : pool) th.join();
  };

  // Pass 1: the lines of each stretch (a last line without LF counts).
  std::vector<long long> lines(static_cast<std::size_t>(threads), 0);
  for_each_stretch([&](int t) {
    auto buffer = std::make_unique<char[]>(block_size);
    long long pos = bound[static_cast<std::size_t>(t)], stop = bound[static_cast<std::size_t>(t) + 1], n = 0;
    char last = '\n';
    while (pos < stop && !failed.load(std::memory_order_relaxed)) {
      const long got = platform::read_at(ch.fd, buffer.get(), static_cast<std::size_t>(std::min<long long>(block_size, stop - pos)), pos);
      if (got <= 0) {
        failed = true;
        break;
      }
      for (const char* p = buffer.get(); (p = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(buffer.get() + got - p)))); ++p) ++n;
      last = buffer[static_cast<std::size_t>(got) - 1];
      pos += got;
    }
    if (last != '\n') ++n;
    lines[static_cast<std::size_t>(t)] = n;
  });
  if (failed) return false;
  std::vector<long long> first_line(static_cast<std::size_t>(threads) + 1, 0);
  for (int t = 0; t < threads; ++t)
    first_line[static_cast<std::size_t>(t) + 1] = first_line[static_cast<std::size_t>(t)] + lines[static_cast<std::size_t>(t)];
  if (first_line[static_cast<std::size_t>(threads)] < count) return false;

  // Pass 2: parse, each stretch into its own rows.
  for_each_stretch([&](int t) {
    long long line = first_line[static_cast<std::size_t>(t)];
    if (line >= count) return;
    auto buffer = std::make_unique<char[]>(block_size);
    long long pos = bound[static_cast<std::size_t>(t)];
    const long long stop = bound[static_cast<std::size_t>(t) + 1];
    std::size_t held = 0;  // bytes of an unfinished line at the buffer's start
    while (line < count && !failed.load(std::memory_order_relaxed)) {
      const bool more = pos < stop;
      if (more) {
        const long got = platform::read_at(ch.fd, buffer.get() + held,
                                           static_cast<std::size_t>(std::min<long long>(block_size - held, stop - pos)), pos);
        if (got <= 0) {
          failed = true;
          return;
        }
        held += static_cast<std::size_t>(got);
        pos += got;
      }
      const char* p = buffer.get();
      const char* end = p + held;
      while (line < count) {
        const char* lf = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)));
        const char* line_end = lf ? lf : (!more && p < end ? end : nullptr);
        if (!line_end) break;
        const auto r = static_cast<std::size_t>(first_row + line);
        if (!plain_line(p, line_end, a[r], b[r], c[r])) {
          failed = true;
          return;
        }
        ++line;
        p = lf ? lf + 1 : end;
      }
      if (!more) break;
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
