// Seeded generator of large dairy-cattle-like pedigree files for benchmarks.
//
//   The CMake target generate_pedigree (testing/CMakeLists.txt), built with
//   the tests and with the benchmarks (-DINBREED_BENCH=ON).
//
//   generate_pedigree --animals N --order birth|moved|reverse|random
//                     [--moved-fraction F] [--seed S] [--stats] [--sample K]
//                     [--out FILE] [--unshared-unlisted] [--loop-row R]
//                     [--shape many-sires|few-sires]
//
// Writes N records "animal sire dam" (blank-separated, 0 = unknown parent) to
// standard output or FILE.  The same arguments always give the same file.
//   --order birth     parents before offspring, by birth date
//   --order moved     birth order with a fraction F (default 0.01) of the
//                     records moved to random other places
//   --order reverse   youngest first
//   --order random    shuffled
//   --stats           figures of the pedigree on standard error (they do not
//                     change the file); the mean number of ancestors (distinct
//                     listed animals in an animal's pedigree) is estimated
//                     from K random animals (--sample, default 2000), exact
//                     when K >= N
//   --unshared-unlisted  every reference to an unlisted parent gets a number
//                     of its own, so no unlisted number occurs twice: the
//                     file has no common unlisted parents, and under the
//                     second parent option its animal count stays that of
//                     the file (a file of 19,999,999 records stays within
//                     the animal limit)
//   --shape S         many-sires (the default): natural-service bulls used
//                     about once each beside the AI bulls, so most sires have
//                     one or two calves, and the sires grow in proportion to
//                     the animals; few-sires: the shape of national
//                     populations bred by artificial insemination, few sires
//                     with large families, a bull stud and herd bulls that
//                     grow less than the population: new sires are taken in
//                     at (N/1,000,000)^-0.43 times the rates of 1,000,000
//                     animals (N below 100,000 taken as 100,000), so each
//                     kind of sire grows as N^0.57 (1,000,000 animals:
//                     about 13,300 sires with progeny, 66 progeny a sire;
//                     5,000,000: 31,000, 140; 8,600,000: 40,000, 190)
//   --loop-row R      a data-entry error that makes a loop: the sire of the
//                     animal in file row R (or, when it has no offspring, in
//                     the first row after it of an animal that has) becomes
//                     its youngest listed descendant (rows concerned printed
//                     on standard error; the file is otherwise the same)
//
// The model is described in model.hpp.
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "testing/generate_pedigree/file_order.hpp"
#include "testing/generate_pedigree/model.hpp"
#include "testing/generate_pedigree/planted_loop.hpp"
#include "testing/generate_pedigree/stats.hpp"
#include "testing/generate_pedigree/writer.hpp"

namespace {

[[noreturn]] void usage(const char* msg) {
  if (msg) std::fprintf(stderr, "generate_pedigree: %s\n", msg);
  std::fprintf(stderr,
               "usage: generate_pedigree --animals N --order birth|moved|reverse|random\n"
               "                         [--moved-fraction F] [--seed S] [--stats] [--sample K] [--out FILE]\n"
               "                         [--unshared-unlisted] [--loop-row R] [--shape many-sires|few-sires]\n");
  if (!msg)
    std::fprintf(stderr,
                 "--shape many-sires (default): many sires with a calf or two, their number in proportion to N\n"
                 "--shape few-sires: as artificial insemination gives, few sires with large families, their\n"
                 "                   number growing as N^0.57 (new sires at (N/1,000,000)^-0.43 times the rates\n"
                 "                   of 1,000,000 animals, N below 100,000 taken as 100,000): about 13,300 sires\n"
                 "                   with progeny at 1,000,000 animals (66 a sire), 40,000 at 8,600,000 (190 a sire)\n"
                 "The options are described at the top of testing/generate_pedigree/main.cpp, the model in model.hpp.\n");
  std::exit(msg ? 1 : 0);
}

template <typename T>
T parse_number(std::string_view s, const char* what) {
  T v{};
  const auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || p != s.data() + s.size()) usage((std::string("bad ") + what).c_str());
  return v;
}

}  // namespace

int main(int argc, char** argv) {
  int64_t animals = -1;
  std::string order = "birth", out, shape = "many-sires";
  double moved_fraction = 0.01;
  uint64_t seed = 1;
  bool stats = false;
  bool unshared_unlisted = false;
  int64_t loop_row = 0;
  std::size_t sample = 2000;
  for (int i = 1; i < argc; ++i) {
    const std::string_view a = argv[i];
    auto value = [&]() -> std::string_view {
      if (i + 1 >= argc) usage((std::string("missing value after ") + std::string(a)).c_str());
      return argv[++i];
    };
    if (a == "--animals") animals = parse_number<int64_t>(value(), "--animals");
    else if (a == "--order") order = value();
    else if (a == "--shape") shape = value();
    else if (a == "--moved-fraction") {
      const std::string v(value());
      char* end = nullptr;
      moved_fraction = std::strtod(v.c_str(), &end);
      if (end == v.c_str() || *end || !(moved_fraction >= 0 && moved_fraction <= 1)) usage("bad --moved-fraction");
    } else if (a == "--seed") seed = parse_number<uint64_t>(value(), "--seed");
    else if (a == "--sample") sample = parse_number<std::size_t>(value(), "--sample");
    else if (a == "--out") out = value();
    else if (a == "--stats") stats = true;
    else if (a == "--unshared-unlisted") unshared_unlisted = true;
    else if (a == "--loop-row") loop_row = parse_number<int64_t>(value(), "--loop-row");
    else if (a == "--help" || a == "-h") usage(nullptr);
    else usage((std::string("unknown argument ") + std::string(a)).c_str());
  }
  if (animals < 0) usage("--animals is required");
  if (animals > 1'000'000'000) usage("--animals is too large");
  if (order != "birth" && order != "moved" && order != "reverse" && order != "random") usage("bad --order");
  if (shape != "many-sires" && shape != "few-sires") usage("bad --shape");
  if (loop_row < 0 || loop_row > animals) usage("bad --loop-row");
  if (loop_row > 0 && stats) usage("--stats follows ancestors, which a loop makes endless: not with --loop-row");

  const auto t0 = std::chrono::steady_clock::now();
  pedigree_gen::Generated g = pedigree_gen::generate(
      animals, seed, unshared_unlisted, shape == "few-sires" ? pedigree_gen::kFewSires : pedigree_gen::kManySires);
  pedigree_gen::Records& rec = g.rec;
  const std::vector<int32_t> birth = pedigree_gen::birth_order(rec);

  const std::vector<int32_t> file = pedigree_gen::file_order(birth, order, moved_fraction, seed);

  if (loop_row > 0) pedigree_gen::plant_loop(rec, birth, file, loop_row);

  std::FILE* f = stdout;
  if (!out.empty()) {
    f = std::fopen(out.c_str(), "wb");
    if (!f) {
      std::perror(out.c_str());
      return 2;
    }
  }
  pedigree_gen::write_records(f, rec, file);
  if (std::fflush(f) != 0 || (f != stdout && std::fclose(f) != 0)) {
    std::perror("generate_pedigree: write");
    return 2;
  }
  const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  if (stats) {
    std::fprintf(stderr, "generated and written in %.2f s (seed %llu, order %s, shape %s)\n", secs,
                 static_cast<unsigned long long>(seed), order.c_str(), shape.c_str());
    pedigree_gen::print_stats(g, birth, sample, seed);
  }
  return 0;
}
