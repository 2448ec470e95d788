#pragma once
// The pedigrees of inbcoe_bench: one in memory, and one read from a file of
// records "animal sire dam" in birth order and coded as the benchmark codes
// it (see inbcoe_bench.cpp).
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace bench {

struct Pedigree {
  std::int32_t n = 0;
  std::vector<std::int64_t> sire, dam;
  std::vector<float> dvar, fcoef;
};

// The message on standard error and the end of the benchmark (status 2).
[[noreturn]] void refuse(const std::string& message);

// The whole file.
std::string read_whole(const char* name);

// The records of the file in file order, with the line of each.
struct FileRecords {
  std::vector<std::uint64_t> animal, sire, dam;
  std::vector<std::int64_t> line;
};
FileRecords parse(std::string_view text, const char* name);

struct FilePedigree {
  Pedigree p;
  std::int64_t records = 0, base = 0, unlisted_once = 0;
};
// Codes: the base animals (unlisted parents occurring twice or more) 1 ..
// base in ascending number, then the listed animals base + 1 .. in file
// order.  Refuses a file not in birth order.
FilePedigree code(const FileRecords& f, const char* name);

}  // namespace bench
