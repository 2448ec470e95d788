// Timing of the record layer's two passes over a pedigree file (built with
// -DINBREED_BENCH=ON), beside `cat FILE > /dev/null`, warm cache, median of three runs:
// the program's counting pass (count_lines) and loading pass
// (read_plain_records into storage obtained for it, as the run does), then
// the free-form reader alone on one thread (a skipline loop, and readfree of
// three 64-bit integers per record).
//
//   cmake -S . -B build-bench -DINBREED_BENCH=ON -DINBREED_TESTS=OFF && cmake --build build-bench -j
//   build-bench/bench/record_layer_bench [records [file]]
//
// The file holds records "A S D" of 15- to 19-digit numbers, 20,000,000 of
// them by default.  It is written to /tmp unless a file is named, and removed
// afterwards when the program wrote it.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <type_traits>
#include <vector>

#include <unistd.h>

#include "support/records/record_io.hpp"
#include "support/records/storage.hpp"

namespace {

using Clock = std::chrono::steady_clock;
double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

void write_pedigree(const std::string& file, std::int64_t records) {
  std::FILE* f = std::fopen(file.c_str(), "wb");
  if (!f) {
    std::perror(file.c_str());
    std::exit(1);
  }
  std::mt19937_64 rng(20240601);
  auto number = [&] {
    const int digits = 15 + static_cast<int>(rng() % 5);
    std::uint64_t low = 1;
    for (int i = 1; i < digits; ++i) low *= 10;
    const std::uint64_t high = digits == 19 ? 9223372036854775807ull : low * 10 - 1;
    return static_cast<long long>(low + rng() % (high - low));
  };
  for (std::int64_t k = 0; k < records; ++k) {
    const long long a = number(), s = number(), d = number();
    std::fprintf(f, "%lld %lld %lld\n", a, s, d);
  }
  std::fclose(f);
}

inb::TextField name_of(const std::string& file) {
  inb::TextField t(inb::file_name_length);
  t.assign(file);
  return t;
}

// The median time of three runs; a run that returns its own time (of the
// part that counts) is taken at its word.
template <typename Run>
double median_of_three(Run run) {
  std::vector<double> t;
  for (int k = 0; k < 3; ++k) {
    const auto start = Clock::now();
    if constexpr (std::is_same_v<decltype(run()), double>)
      t.push_back(run());
    else {
      run();
      t.push_back(seconds_since(start));
    }
  }
  std::sort(t.begin(), t.end());
  return t[1];
}

}  // namespace

int main(int argc, char** argv) {
  const std::int64_t records = argc > 1 ? std::atoll(argv[1]) : 20000000;
  const bool own_file = argc <= 2;
  const std::string file = own_file ? "/tmp/record_layer_bench." + std::to_string(getpid()) + ".ped" : argv[2];
  if (own_file) {
    std::printf("writing %lld records to %s\n", static_cast<long long>(records), file.c_str());
    write_pedigree(file, records);
  }
  const auto bytes = std::filesystem::file_size(file);
  const std::string cat = "cat '" + file + "' > /dev/null";
  if (std::system(cat.c_str()) != 0) return 1;  // warm the cache

  const double cat_time = median_of_three([&] {
    if (std::system(cat.c_str()) != 0) std::exit(1);
  });

  std::int64_t counted = 0;
  const double count_time = median_of_three([&] {
    inb::Io io = inb::Io::in_memory("");
    io.openfile(11, name_of(file), inb::OpenMode::input);
    counted = io.count_lines(11);
    io.closefile(11);
  });
  bool plain = false;
  const double load_time = median_of_three([&] {
    inb::Io io = inb::Io::in_memory("");
    io.openfile(11, name_of(file), inb::OpenMode::input);
    const std::int64_t n = io.count_lines(11);
    io.closefile(11);
    const auto start = Clock::now();
    inb::WorkArray<std::int64_t> a, s, d;
    if (a.allocate(n + 2) || s.allocate(n + 2) || d.allocate(n + 2)) std::exit(1);
    io.openfile(11, name_of(file), inb::OpenMode::input);
    plain = io.read_plain_records(11, n, 1, a.span(), s.span(), d.span());
    io.closefile(11);
    return seconds_since(start);
  });

  std::int64_t lines = 0;
  const double skip_time = median_of_three([&] {
    inb::Io io = inb::Io::in_memory("");
    io.openfile(11, name_of(file), inb::OpenMode::input);
    lines = 0;
    while (io.skipline(11, inb::AtEnd::branch)) ++lines;
    io.closefile(11);
  });

  std::uint64_t sum = 0;
  const double read_time = median_of_three([&] {
    inb::Io io = inb::Io::in_memory("");
    io.openfile(11, name_of(file), inb::OpenMode::input);
    std::int64_t a = 0, s = 0, d = 0;
    sum = 0;
    for (std::int64_t k = 0; k < lines; ++k) {
      io.readfree(11, {&a, &s, &d});
      sum += static_cast<std::uint64_t>(a) ^ static_cast<std::uint64_t>(s) ^ static_cast<std::uint64_t>(d);
    }
    io.closefile(11);
    if (io.exit_status() != inb::exit_ok) std::exit(1);
  });

  std::printf("%lld lines, %.0f MB (checksum %llx)\n", static_cast<long long>(lines), static_cast<double>(bytes) / 1e6,
              static_cast<unsigned long long>(sum));
  std::printf("cat > /dev/null      %7.3f s\n", cat_time);
  std::printf("counting pass        %7.3f s  (%.2f x cat; %lld lines)\n", count_time, count_time / cat_time,
              static_cast<long long>(counted));
  std::printf("loading pass         %7.3f s  (%.2f x cat; %s)\n", load_time, load_time / cat_time,
              plain ? "plain records, all threads" : "NOT PLAIN: the run would read them one by one");
  std::printf("skipline loop        %7.3f s  (%.2f x cat)\n", skip_time, skip_time / cat_time);
  std::printf("readfree 3 x int64   %7.3f s  (%.2f x cat)\n", read_time, read_time / cat_time);
  if (own_file) std::filesystem::remove(file);
  return 0;
}
