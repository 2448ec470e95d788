// The loading pass's parallel path must read exactly what the free-form
// reader reads, and must refuse every file it cannot read that way.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "support/records/record_io.hpp"
#include "testing/scratch_dir.hpp"

namespace fs = std::filesystem;

namespace {

struct Rows {
  std::vector<std::int64_t> a, b, c;
  explicit Rows(std::size_t n) : a(n + 2, -7), b(n + 2, -7), c(n + 2, -7) {}
};

class PlainRecords : public ::testing::Test {
 protected:

  inb::TextField file(const std::string& text) {
    const std::string path = (dir_.path() / "ped.txt").string();
    std::ofstream(path, std::ios::binary) << text;
    inb::TextField name(inb::file_name_length);
    name.assign(path);
    return name;
  }

  // Reads count records both ways; returns whether the parallel path took the file.
  bool compare(const std::string& text, std::int64_t count) {
    const inb::TextField name = file(text);
    inb::Io io = inb::Io::in_memory("");
    Rows fast(static_cast<std::size_t>(count)), slow(static_cast<std::size_t>(count));
    io.openfile(11, name, inb::OpenMode::input);
    const bool taken = io.read_plain_records(11, count, 1, fast.a, fast.b, fast.c);
    io.closefile(11);
    if (!taken) return false;
    io.openfile(11, name, inb::OpenMode::input);
    for (std::int64_t r = 1; r <= count; ++r) {
      slow.a[r] = slow.b[r] = slow.c[r] = 0;
      io.readfree(11, {&slow.a[r], &slow.b[r], &slow.c[r]});
    }
    io.closefile(11);
    EXPECT_EQ(fast.a, slow.a) << text;
    EXPECT_EQ(fast.b, slow.b) << text;
    EXPECT_EQ(fast.c, slow.c) << text;
    EXPECT_EQ(io.diagnostics_text(), "");
    return true;
  }

  inb::testing::ScratchDir dir_{"inbreed-plain"};
};

TEST_F(PlainRecords, PlainLinesReadAsTheFreeFormReaderReadsThem) {
  const struct {
    const char* text;
    std::int64_t count;
  } plain[] = {
      {"1 0 0\n2 0 0\n3 1 2\n", 3},
      {"1 0 0\r\n2 0 0\r\n3 1 2\r\n", 3},
      {"1 0 0\n2 0 0\n3 1 2", 3},                        // last line without a line feed
      {"  1\t0 , 0\n2,0,0\n3 ,1, 2\n", 3},                // blanks, tabs, single commas
      {"1 0 0 extra values 9 9\n2 0 0/\n3 1 2,x\n", 3},   // the rest of a line is discarded
      {"+1 -0 0007\n-9223372036854775808 9223372036854775807 0\n", 2},
      {"\xEF\xBB\xBF" "1 0 0\n2 0 0\n", 2},                 // a byte-order mark first
      {"1 0 0 junk\r\n2 0 0 more\r\n", 2},              // the rest up to a CR LF is discarded
      {"1 0 0\n2 0 0\n3 1 2\nmore lines\nnot read\n", 3},
      // Lines of blanks and tabs hold no record, at the start, between
      // records and at the end.
      {"\n1 0 0\n\n \t \n2 0 0\r\n\r\n \r\n3 1 2\n\n", 3},
      {"1 0 0\n\t\n2 0 0\n   ", 2},
  };
  for (const auto& c : plain) EXPECT_TRUE(compare(c.text, c.count)) << c.text;

  // Numbers of every length from 1 to 19 digits (the reader takes eight
  // bytes at a time where eight are left), leading zeros, every separator
  // and line end after them.
  std::mt19937_64 rng(7);
  std::string text;
  std::int64_t lines = 0;
  for (int round = 0; round < 40; ++round) {
    for (int len = 1; len <= 19; ++len) {
      std::string n[3];
      for (std::string& v : n) {
        for (int k = 0; k < len; ++k) v += static_cast<char>('0' + (k == 0 && len == 19 ? rng() % 9 : rng() % 10));
        if (rng() % 4 == 0) v = "-" + v;
      }
      const char* after[] = {" ", "\t", ",", " , ", "   "};
      const char* ends[] = {"\n", "\r\n", " \n", "/\n", " 5 6 7 8 9 10 11\n"};
      text += n[0] + after[rng() % 5] + n[1] + after[rng() % 5] + n[2] + ends[rng() % 5];
      ++lines;
    }
  }
  EXPECT_TRUE(compare(text, lines));
}

TEST_F(PlainRecords, AnythingElseIsLeftToTheFreeFormReader) {
  const struct {
    const char* text;
    std::int64_t count;
  } other[] = {
      {"1 0\n0\n2 0 0\n", 2},              // a record over two lines
      {"1 0 0\n\n2 0 0\n", 3},             // fewer records than asked for
      {"1 0 0\n \r2 0 0\n", 2},            // blanks ended by a lone carriage return
      {"1,,0\n", 1},                       // a null value
      {",1 0 0\n", 1},                     // a comma first
      {"1 / 0 0\n", 1},                    // a slash before the third value
      {"2*0 5\n", 1},                      // a repeat count
      {"1 0 0a\n", 1},                     // a stray character
      {"1.5 0 0\n", 1},
      {"'1' 0 0\n", 1},                    // quotes
      {"9223372036854775808 0 0\n", 1},    // out of range
      {"-9223372036854775809 0 0\n", 1},
      {"12345678901234567890 0 0\n", 1},
      {"1 12345678901234567890123 0\n", 1},  // more digits than any number has
      {"1 0 00000000000000000001\n", 1},
      {"+ 0 0\n", 1},                      // a lone sign
      {"1 0\r0\n", 1},                     // a lone carriage return ends the line
      {"1 0 0\r2 0 0\r3 1 2\r", 3},         // lines ended by carriage returns only
      {"1 0 0\r2 0 0\r3 1 2", 3},
      {"1 0 0 x\ry\n2 0 0\n", 2},          // a lone CR after the third value
      {"1 0 0\n2 0 0 x\ry", 2},
      {"1 0 0\n2 0 0\n", 3},               // fewer lines than records
  };
  for (const auto& c : other) EXPECT_FALSE(compare(c.text, c.count)) << c.text;
}

TEST_F(PlainRecords, ALargeFileIsSplitAmongThreadsAtLineBoundaries) {
  std::mt19937_64 rng(42);
  std::string text;
  const std::int64_t count = 700000;  // about 30 MB: several stretches
  for (std::int64_t i = 1; i <= count; ++i) {
    text += std::to_string(276000000000000 + i) + ' ' + std::to_string(rng() % 1000000000000000000ULL) + "\t" +
            std::to_string(-static_cast<std::int64_t>(rng() % 1000)) + (i % 7 == 0 ? "\r\n" : "\n");
  }
  EXPECT_TRUE(compare(text, count));
}

}  // namespace

namespace {

TEST_F(PlainRecords, LinesAreCountedAsSkiplineCountsThem) {
  // A line ends at a LF, a CR LF or a lone CR; a byte-order mark is no line.
  // A record is a line that holds more than blanks and tabs.
  const struct {
    std::string text;
    std::int64_t lines, records;
  } small[] = {
      {"", 0, 0}, {"\n", 1, 0}, {"a", 1, 1}, {"a\nb", 2, 2}, {"a\r\nb\r\n", 2, 2}, {"\n\n\n", 3, 0}, {"x\ry\n", 2, 2},
      {"x\ry\rz", 3, 3}, {"\r\r\n\r", 3, 0}, {"a\r", 1, 1}, {"\xEF\xBB\xBF", 0, 0}, {"\xEF\xBB\xBF\n", 1, 0},
      {"\xEF\xBB\xBF" "a\rb", 2, 2}, {"a\xEF\xBB\xBF\n", 1, 1}, {" \t \n \r\n\t", 3, 0}, {"  1\n\t\n 2 \r 3", 4, 3},
      {"1 0 0\n\n2 0 0\n \n", 4, 2}, {"\t\r\t\rx", 3, 1},
  };
  for (const auto& c : small) {
    inb::Io io = inb::Io::in_memory("");
    const inb::TextField name = file(c.text);
    io.openfile(11, name, inb::OpenMode::input);
    EXPECT_EQ(io.count_lines(11), c.lines) << c.text;
    io.closefile(11);
    io.openfile(11, name, inb::OpenMode::input);
    EXPECT_EQ(io.count_records(11), c.records) << c.text;
    io.closefile(11);
  }
  std::string big, big_cr;
  for (int i = 0; i < 900000; ++i) big += i % 5 ? "123456789012345 1 2\n" : i % 3 ? "\n" : " \t \n";  // about 17 MB
  // Lone CRs and CR LFs, some of them across the reader's blocks, and lines
  // of blanks among them.
  std::mt19937_64 rng(3);
  for (int i = 0; i < 900000; ++i)
    big_cr += std::string(rng() % 30, rng() % 4 ? '7' : ' ') + (rng() % 3 == 0 ? "\r" : rng() % 2 ? "\r\n" : "\n");
  std::vector<std::string> texts{big, big + "last", big + "  ", big_cr, big_cr + "\r"};
  for (const auto& c : small) texts.push_back(c.text);
  for (const std::string& text : texts) {
    const inb::TextField name = file(text);
    inb::Io io = inb::Io::in_memory("");
    io.openfile(11, name, inb::OpenMode::input);
    const std::int64_t fast = io.count_lines(11);
    io.closefile(11);
    io.openfile(11, name, inb::OpenMode::input);
    const std::int64_t fast_records = io.count_records(11);
    io.closefile(11);
    io.openfile(11, name, inb::OpenMode::input);
    std::int64_t slow = 0;
    while (io.skipline(11, inb::AtEnd::branch)) ++slow;
    io.closefile(11);
    // The records, as the reference: lines split at LF, CR LF and lone CR.
    std::int64_t records = 0;
    std::size_t pos = text.starts_with("\xEF\xBB\xBF") ? 3 : 0;
    while (pos < text.size()) {
      std::size_t end = text.find_first_of("\r\n", pos);
      if (end == std::string::npos) end = text.size();
      if (text.find_first_not_of(" \t", pos) < end) ++records;
      pos = end + 1;
      if (end < text.size() && text[end] == '\r' && pos < text.size() && text[pos] == '\n') ++pos;
    }
    EXPECT_EQ(fast, slow) << text.size();
    EXPECT_EQ(fast_records, records) << text.size();
  }
}

}  // namespace

namespace {

// The file's last line, without a line end, reads like any other line,
// also after blocks of lines before it.
TEST_F(PlainRecords, TheLastLineWithoutALineEnd) {
  const struct {
    std::string text;
    bool plain;
  } cases[] = {
      {"1 0 0\n2 0 0\r", true},  // a CR as the file's last byte
      {"1 0 0\n2 0 0 junk\r", true},
      {"1 0 0\n2 0 -9223372036854775808", true},
      {"1 0 0\n2 0 9223372036854775807\t", true},
      {"1 0 0\n2,0,3/", true},
      {"1 0 0\n2 0 9223372036854775808", false},
      {"1 0 0\n2 0 0a", false},
      {"1 0 0\n2 0 0 x\ry", false},
      {"1 0 0\n2 0 ", false},
      {"1 0 0\n2 0\r", false},
  };
  for (const auto& c : cases) EXPECT_EQ(compare(c.text, 2), c.plain) << c.text;
  std::string lines;
  for (int i = 0; i < 700000; ++i) lines += "1 0 0\n";  // more than a block
  for (const auto& c : {cases[2], cases[6]})
    EXPECT_EQ(compare(lines + c.text, 700002), c.plain) << c.text;
}

}  // namespace
