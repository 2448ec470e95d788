// The output phase: the result files of a pedigree large enough for many
// blocks of lines and batches of blocks are, on any number of threads, the
// lines that writing each record in its layout gives, in file order and in
// ascending order of animal number.
#include "driver/result_files.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "support/records/layout.hpp"
#include "support/system/parallel.hpp"
#include "testing/scratch_dir.hpp"

namespace fs = std::filesystem;

namespace {

// Builds one large random pedigree as a text file and in memory, works out serially what each
// result file must hold, and compares that with what the writer leaves on disk. Parents reach the
// writer through the text file alone, coefficients and input positions through the work storage,
// so a right line needs both joined. Each round sets the thread pool, fills fresh storage, writes,
// places, finishes, reads back and deletes. The pool settings outlast a round, so the fixture puts
// them back after the test.
struct Pool {
  int cores, starts;  // starts: -1 when none fails
};

class ResultFiles : public ::testing::Test {
 protected:
  // The loop never resets the number of cores, and a failed ASSERT leaves the test at once, so the
  // settings are put back here.
  void TearDown() override {
    inb::parallel::pretend_cores(-1);
    inb::parallel::fail_starts_after(-1);
  }
  std::string path(const std::string& name) const { return (dir_.path() / name).string(); }
  static std::string read(const std::string& name) {
    std::ifstream f(name, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), {}};
  }
  static inb::TextField name(const std::string& n) {
    inb::TextField f(inb::file_name_length);
    f.assign(n);
    return f;
  }
  inb::testing::ScratchDir dir_{"inbreed-results"};
};

TEST_F(ResultFiles, TheSameLinesOnAnyNumberOfThreads) {
  // Records as written (numbers of any sign and size, parents that are no
  // animals), added parents before them, the file's animals in a coded
  // order of their own, coefficients of every size.
  constexpr std::int32_t nped = 140000, nadd = 1234;  // more rows than one thread sorts alone
  constexpr std::int64_t n = std::int64_t{nped} + nadd;
  std::mt19937_64 rng(20270103);
  std::vector<std::int64_t> numbers;
  // Repeats are dropped after each filling and the gap is filled again until n different numbers
  // remain; equal numbers would leave the ascending order unclear.
  while (static_cast<std::int64_t>(numbers.size()) < n) {
    for (std::int64_t k = static_cast<std::int64_t>(numbers.size()); k < n; ++k) {
      const std::uint64_t x = rng();
      // One draw in seven lies below 100000, so repeats do occur. The others lose 0 to 39 low
      // bits, which varies their length; an unshifted draw with its top bit set becomes negative.
      numbers.push_back(k % 7 == 0 ? static_cast<std::int64_t>(x % 100000) : static_cast<std::int64_t>(x >> (x % 40)));
    }
    std::sort(numbers.begin(), numbers.end());
    numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
  }
  std::shuffle(numbers.begin(), numbers.end(), rng);
  std::vector<std::int64_t> added(numbers.begin(), numbers.begin() + nadd);
  std::sort(added.begin(), added.end());
  struct Record {
    std::int64_t animal, sire, dam;
  };
  std::vector<Record> records(nped);
  std::string text;
  for (std::int32_t q = 0; q < nped; ++q) {
    const std::uint64_t x = rng();
    records[static_cast<std::size_t>(q)] = {numbers[static_cast<std::size_t>(nadd + q)],
                                            x % 5 == 0 ? 0 : static_cast<std::int64_t>(x >> 20) - (1LL << 42),
                                            x % 3 == 0 ? -1 : static_cast<std::int64_t>(x % 999999937)};
    const Record& r = records[static_cast<std::size_t>(q)];
    text += std::to_string(r.animal) + " " + std::to_string(r.sire) + " " + std::to_string(r.dam) + "\n";
  }
  std::ofstream(path("ped.txt"), std::ios::binary) << text;
  // The coded order: input positions shuffled.
  std::vector<std::int64_t> position(static_cast<std::size_t>(nped));
  for (std::int32_t q = 0; q < nped; ++q) position[static_cast<std::size_t>(q)] = nadd + 1 + q;
  std::shuffle(position.begin(), position.end(), rng);
  std::vector<float> coefficient(static_cast<std::size_t>(n) + 1);
  for (std::int64_t c = 1; c <= n; ++c) {
    const std::uint64_t x = rng();
    coefficient[static_cast<std::size_t>(c)] =
        x % 4 == 0 ? 0.0f : std::ldexp(static_cast<float>(x >> 40) / 16777216.0f, -static_cast<int>(x % 30));
  }

  // What the files must hold.
  std::vector<std::pair<std::int64_t, std::string>> lines;  // by number
  std::string file_order;
  auto line = [](std::int64_t a, std::int64_t s, std::int64_t d, float f) {
    std::string l;
    inb::format_fixed(l, inb::layouts::inbreeding_record, std::initializer_list<inb::WriteItem>{a, s, d, f});
    return l + "\r\n";
  };
  // Added parents are expected with parents 0 and coefficient 0, although F0 gets random values
  // for their codes too: a writer that printed those would fail.
  for (std::int32_t r = 1; r <= nadd; ++r) lines.emplace_back(added[static_cast<std::size_t>(r - 1)], line(added[static_cast<std::size_t>(r - 1)], 0, 0, 0.0f));
  std::vector<float> of_row(static_cast<std::size_t>(nped));
  // Brings the coefficients from coded order to file order. If position[0] is 1240, code 1235 is
  // the animal of row 1240 - 1234 - 1 = 5, so coefficient[1235] goes into the line of records[5].
  for (std::int32_t q = 0; q < nped; ++q)
    of_row[static_cast<std::size_t>(position[static_cast<std::size_t>(q)] - nadd - 1)] = coefficient[static_cast<std::size_t>(nadd + 1 + q)];
  for (std::int32_t q = 0; q < nped; ++q) {
    const Record& r = records[static_cast<std::size_t>(q)];
    lines.emplace_back(r.animal, line(r.animal, r.sire, r.dam, of_row[static_cast<std::size_t>(q)]));
  }
  for (const auto& l : lines) file_order += l.second;
  // The file order has to be joined before this sort. Numbers differ, so the text never decides.
  std::sort(lines.begin(), lines.end());
  std::string sorted;
  for (const auto& l : lines) sorted += l.second;
  // The same as comma-separated values, a header first and LF line ends.
  auto csv_of = [](const std::string& fixed) {
    std::string csv = "animal,sire,dam,inbreeding\n";
    // A line is four fields of 20 characters and CR LF, 82 bytes in all. Values are parsed back
    // from it, so the expected coefficient is already rounded as printed.
    for (std::size_t at = 0; at < fixed.size(); at += 82) {
      const std::string l = fixed.substr(at, 80);
      inb::format_csv(csv, inb::layouts::inbreeding_record,
                      std::initializer_list<inb::WriteItem>{std::stoll(l.substr(0, 20)), std::stoll(l.substr(20, 20)),
                                                            std::stoll(l.substr(40, 20)), std::stof(l.substr(60, 20))});
      csv += "\n";
    }
    return csv;
  };

  for (const Pool pool : {Pool{1, -1}, Pool{2, -1}, Pool{16, -1}, Pool{16, 0}, Pool{16, 3}}) {
    // Form 2 writes the sorted lines alone, form 3 both files; form 4
    // stands for form 3 in comma-separated values.
    for (const std::int32_t form : {2, 3, 4}) {
      // Form 3 runs with all five pools, forms 2 and 4 with two cores only: seven rounds.
      if (form != 3 && pool.cores != 2) continue;
      SCOPED_TRACE(std::to_string(pool.cores) + " threads, " +
                   (pool.starts < 0 ? std::string("all starting") : std::to_string(pool.starts) + " starting") +
                   ", form " + std::to_string(form));
      inb::parallel::pretend_cores(pool.cores);
      inb::parallel::fail_starts_after(pool.starts);
      inb::WorkStorage w;
      ASSERT_EQ(w.allocate(n), 0);
      w.nped = nped;
      for (std::int32_t r = 1; r <= nadd; ++r) w.IN[r] = added[static_cast<std::size_t>(r - 1)];
      for (std::int32_t q = 0; q < nped; ++q) w.IN[nadd + 1 + q] = position[static_cast<std::size_t>(q)];
      for (std::int64_t c = 1; c <= n; ++c) w.F0[c] = coefficient[static_cast<std::size_t>(c)];
      inb::RunSettings s;
      s.infiles[1] = name(path("ped.txt"));
      s.outfiles[1] = name(path("out.txt"));
      s.outfiles[2] = name(path("out.txt.SORT"));
      s.outform = std::min(form, 3);
      s.csv = form == 4;
      inb::Io io = inb::Io::in_memory("");
      if (s.csv) {
        io.write_as_csv(inb::result_channel, "animal,sire,dam,inbreeding");
        io.write_as_csv(inb::sorted_channel, "animal,sire,dam,inbreeding");
      }
      inb::write_result_files(io, s, w, nadd);
      io.place_results();
      io.finish();
      inb::parallel::fail_starts_after(-1);
      // Threads that fail to start must cause no message, and the files must still be complete.
      EXPECT_EQ(io.diagnostics_text(), "");
      if (form == 2) {
        // Each text is over 11 MB, so a plain condition is tested: a mismatch prints the short
        // message, not both texts.
        EXPECT_TRUE(read(path("out.txt")) == sorted) << "the sorted lines";
      } else if (form == 4) {
        EXPECT_TRUE(read(path("out.txt")) == csv_of(file_order)) << "the values in file order";
        EXPECT_TRUE(read(path("out.txt.SORT")) == csv_of(sorted)) << "the sorted values";
      } else {
        EXPECT_TRUE(read(path("out.txt")) == file_order) << "the lines in file order";
        EXPECT_TRUE(read(path("out.txt.SORT")) == sorted) << "the sorted lines";
      }
      // A leftover file could pass for the next round's result. Form 2 makes no sorted file, but
      // removing an absent file is no error.
      fs::remove(path("out.txt"));
      fs::remove(path("out.txt.SORT"));
    }
  }
}

}  // namespace
