// Timing of the relationship pass on a generated pedigree (built with
// -DINBREED_BENCH=ON).
//
//   cmake -S . -B build-bench -DINBREED_BENCH=ON -DINBREED_TESTS=OFF && cmake --build build-bench -j
//   build-bench/bench/relationship_bench [animals [first [second [generation [sires [known%]]]]]]
//
// The pedigree is in birth order (code = file row, no added parents) with
// animal numbers in shuffled order, so the checking phase has to sort them.
// Animals come in generations; sires are drawn from a few males of the
// previous generation, dams from the whole previous generation, and each
// parent is known with the given chance.  The pair lists are drawn from the
// last generation.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <unistd.h>

#include "coefficients/inbcoe.hpp"
#include "driver/relationship_pass.hpp"
#include "support/records/record_io.hpp"

namespace {

using Clock = std::chrono::steady_clock;
double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

inb::TextField name_of(const std::filesystem::path& p) {
  inb::TextField t(inb::file_name_length);
  t.assign(p.string());
  return t;
}

// The animals in the union of the ancestries of a and b, a and b included.
std::int64_t ancestry_size(std::int64_t a, std::int64_t b, const std::vector<std::int64_t>& sire,
                           const std::vector<std::int64_t>& dam, std::vector<char>& seen) {
  std::vector<std::int64_t> todo{a, b}, met;
  while (!todo.empty()) {
    const std::int64_t c = todo.back();
    todo.pop_back();
    if (c == 0 || seen[c]) continue;
    seen[c] = 1;
    met.push_back(c);
    todo.push_back(sire[c]);
    todo.push_back(dam[c]);
  }
  for (auto c : met) seen[c] = 0;
  return static_cast<std::int64_t>(met.size());
}

}  // namespace

int main(int argc, char** argv) {
  auto arg = [&](int i, long fallback) { return argc > i ? std::atol(argv[i]) : fallback; };
  const std::int32_t n = static_cast<std::int32_t>(arg(1, 1000000));
  const std::int32_t first = static_cast<std::int32_t>(arg(2, 1000));
  const std::int32_t second = static_cast<std::int32_t>(arg(3, 1000));
  const std::int64_t generation = arg(4, 50000);
  const std::int64_t sires_per_generation = arg(5, 200);
  const double known = static_cast<double>(arg(6, 90)) / 100.0;

  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("relationship_bench_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);

  // --- the pedigree ---------------------------------------------------------
  std::mt19937_64 random(20240601);
  std::vector<std::int64_t> number(static_cast<std::size_t>(n) + 1);
  for (std::int64_t r = 1; r <= n; ++r) number[r] = 1000000000 + r;
  std::shuffle(number.begin() + 1, number.end(), random);
  std::vector<std::int64_t> sire(static_cast<std::size_t>(n) + 2, 0), dam(static_cast<std::size_t>(n) + 2, 0);
  std::uniform_real_distribution<double> chance(0.0, 1.0);
  for (std::int64_t r = generation + 1; r <= n; ++r) {
    const std::int64_t g0 = ((r - 1) / generation - 1) * generation + 1;  // first row of the previous generation
    if (chance(random) < known)
      sire[r] = g0 + static_cast<std::int64_t>(random() % static_cast<std::uint64_t>(sires_per_generation));
    if (chance(random) < known)
      dam[r] = g0 + sires_per_generation +
               static_cast<std::int64_t>(random() % static_cast<std::uint64_t>(generation - sires_per_generation));
  }
  {
    std::string text;
    for (std::int64_t r = 1; r <= n; ++r)
      text += std::to_string(number[r]) + " " + std::to_string(sire[r] ? number[sire[r]] : 0) + " " +
              std::to_string(dam[r] ? number[dam[r]] : 0) + "\n";
    std::ofstream(dir / "ped.txt", std::ios::binary) << text;
  }
  std::vector<std::int64_t> pair_rows;
  {
    const std::int64_t last = ((n - 1) / generation) * generation + 1;
    std::string text = std::to_string(first) + " " + std::to_string(second) + "\n";
    for (std::int32_t k = 0; k < first + second; ++k) {
      const std::int64_t r = last + static_cast<std::int64_t>(random() % static_cast<std::uint64_t>(n - last + 1));
      pair_rows.push_back(r);
      text += std::to_string(number[r]) + "\n";
    }
    std::ofstream(dir / "pairs.txt", std::ios::binary) << text;
  }

  // --- coded as it stands, then the inbreeding coefficients -------------------
  inb::Io io = inb::Io::in_memory("");
  std::vector<std::int64_t> animal(static_cast<std::size_t>(n) + 2, 0);
  for (std::int64_t c = 1; c <= n; ++c) animal[c] = c;
  std::vector<float> dvar(static_cast<std::size_t>(n) + 2), fcoef(static_cast<std::size_t>(n) + 2);
  auto t = Clock::now();
  inb::inbcoe(io, n, 0, sire, dam, dvar, fcoef);
  std::printf("inbcoe of %d animals: %.2f s\n", n, seconds_since(t));

  std::vector<char> seen(static_cast<std::size_t>(n) + 1, 0);
  double ancestry = 0;
  const int samples = second > 0 ? std::min(first, 50) : 0;
  for (int s = 0; s < samples; ++s)
    ancestry += static_cast<double>(
        ancestry_size(pair_rows[s], pair_rows[first + s % second], sire, dam, seen));
  if (samples > 0) std::printf("animals in a pair's joint ancestry: %.0f on average\n", ancestry / samples);

  // --- the pass ----------------------------------------------------------------
  std::vector<inb::TextField> infiles(3, inb::TextField(inb::file_name_length));
  std::vector<inb::TextField> outfiles(4, inb::TextField(inb::file_name_length));
  infiles[1] = name_of(dir / "ped.txt");
  infiles[2] = name_of(dir / "pairs.txt");
  outfiles[1] = name_of(dir / "positions.txt");
  outfiles[3] = name_of(dir / "relationship.txt");
  std::vector<std::int64_t> row_list(static_cast<std::size_t>(n) + 1), scratch(static_cast<std::size_t>(n) + 1);
  t = Clock::now();
  const std::int32_t status = inb::relationship_pass(io, n, 0, animal, sire, dam, dvar, fcoef, infiles, outfiles,
                                                     row_list, scratch);
  const double pass = seconds_since(t);
  std::printf("relationship pass, %d x %d pairs: status %d, %.2f s (%.1f us per pair)\n", first, second, status,
              pass, first && second ? pass * 1e6 / (double(first) * second) : 0.0);
  io.place_results();  // the result file is written under a temporary name until then
  std::printf("result file: %ju bytes\n",
              static_cast<std::uintmax_t>(std::filesystem::file_size(dir / "relationship.txt")));
  io.finish();
  std::filesystem::remove_all(dir);
  return status;
}
