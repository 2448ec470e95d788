// Reading through the record layer: the free-form reader (values, separators,
// null values, slashes, repeats, delimited texts, malformed and out-of-range
// numbers, the diagnostics that name them), and lines that straddle the
// blocks a file is read in.  The limits of the diagnostics, the end of the
// data, whole and skipped lines and console reads: reads_and_limits_test.cpp.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "support/records/record_io.hpp"

namespace fs = std::filesystem;
using inb::AtEnd;
using inb::Io;
using inb::ReadItem;
using inb::TextField;

namespace {

// The items of one read, given by a string of kinds: 'i' a 32-bit integer,
// 'L' a 64-bit integer, 't' a text of 12 bytes, 'y' a text of 1 byte.
// Integer item k starts as -(k+1), a text item as "old", so that an item a
// read leaves alone is seen.
class Items {
 public:
  explicit Items(std::string_view kinds) {
    i32_.reserve(kinds.size());
    i64_.reserve(kinds.size());
    text_.reserve(kinds.size());
    for (std::size_t k = 0; k < kinds.size(); ++k) {
      const auto start = -static_cast<std::int64_t>(k + 1);
      switch (kinds[k]) {
        case 'i':
          list.emplace_back(&i32_.emplace_back(static_cast<std::int32_t>(start)));
          break;
        case 'L':
          list.emplace_back(&i64_.emplace_back(start));
          break;
        default:
          list.emplace_back(&text_.emplace_back(kinds[k] == 'y' ? 1 : 12));
          std::get<TextField*>(list.back())->assign("old");
      }
    }
  }
  // The values, '|' between them; texts without their trailing blanks.
  std::string values() const {
    std::string s;
    for (const ReadItem& item : list) {
      if (&item != &list.front()) s += '|';
      if (auto* p = std::get_if<std::int32_t*>(&item)) s += std::to_string(**p);
      if (auto* p = std::get_if<std::int64_t*>(&item)) s += std::to_string(**p);
      if (auto* p = std::get_if<TextField*>(&item)) s += (*p)->trimmed();
    }
    return s;
  }
  std::vector<ReadItem> list;

 private:
  std::vector<std::int32_t> i32_;
  std::vector<std::int64_t> i64_;
  std::vector<TextField> text_;
};

int count_of(const std::string& text, std::string_view what) {
  int n = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// The lines left after a read, each followed by '/' (read whole until the
// end of the data ends the run).
std::string rest_of_input(Io& io, int channel) {
  TextField line(40);
  std::string rest;
  for (;;) {
    try {
      io.readline(channel, line);
    } catch (const inb::RunStop& stop) {
      EXPECT_EQ(stop.status, inb::exit_fatal_read);
      return rest;
    }
    rest += std::string(line.trimmed()) + "/";
  }
}

const std::string int64_max = "9223372036854775807";
const std::string int64_min = "-9223372036854775808";

struct FreeCase {
  std::string input;
  const char* kinds;
  std::string expected;
  const char* rest;  // the lines left after the read, each followed by '/'
  int warnings;
  int errors;
};

const FreeCase free_cases[] = {
    // Separators, lines, empty lines.
    {"1 2\n3 4 5\n6\n", "LLL", "1|2|3", "6/", 0, 0},
    {"1\t2\t\t3\n", "LLL", "1|2|3", "", 0, 0},
    {"1 , 2\t,\t3\n", "LLL", "1|2|3", "", 0, 0},
    {"\n\n \t\n1\n\n2\nz\n", "LL", "1|2", "z/", 0, 0},
    {"7,\n8\n", "LL", "7|8", "", 0, 0},
    {"7\n,8\n", "LL", "7|8", "", 0, 0},
    {"1 2 3 4 5\nz\n", "LLL", "1|2|3", "z/", 0, 0},
    {"1 2\r\n3\r\n", "LL", "1|2", "3/", 0, 0},
    {"1\r2 9\n3\n", "LL", "1|2", "3/", 0, 0},      // a lone CR ends a line
    {"1 2\r3\r", "LL", "1|2", "3/", 0, 0},
    {"\xEF\xBB\xBF" "1 2\n", "LL", "1|2", "", 0, 0},  // a byte-order mark first is skipped
    {"\xEF\xBB\xBF\xEF\xBB\xBFx\n", "t", "\xEF\xBB\xBFx", "", 0, 0},  // only the first one
    {"5", "L", "5", "", 0, 0},
    {"4\r", "L", "4", "", 0, 0},
    // Null values and slashes.
    {"7,,9\n", "LLL", "7|-2|9", "", 0, 0},
    {",5\n", "LL", "-1|5", "", 0, 0},
    {" \t, 5 ,6\n", "LLL", "-1|5|6", "", 0, 0},
    {"7,\n,8\n", "LLL", "7|-2|8", "", 0, 0},
    {"7 , , ,\n", "LLL", "7|-2|-3", "", 0, 0},
    {"7 / 8 9\nx\n", "LLL", "7|-2|-3", "x/", 0, 0},
    {"4/5\n", "LL", "4|-2", "", 0, 0},
    {"/\nx\n", "L", "-1", "x/", 0, 0},
    {"1,/\n", "LL", "1|-2", "", 0, 0},
    // Repeats.
    {"3*5\n", "LLL", "5|5|5", "", 0, 0},
    {"2*5 6\n", "LLL", "5|5|6", "", 0, 0},
    {"2* 6\n", "LLL", "-1|-2|6", "", 0, 0},
    {"2*,6\n", "LLL", "-1|-2|6", "", 0, 0},
    {"3*\n4\n", "LLLL", "-1|-2|-3|4", "", 0, 0},
    {"5*7 8\nnext\n", "LL", "7|7", "next/", 0, 0},
    {"01*7 8\n", "LL", "7|8", "", 0, 0},
    {"2*ab 7\n", "ttL", "ab|ab|7", "", 0, 0},
    {"3*'x y'\n", "tt", "x y|x y", "", 0, 0},
    {"2*1x\n", "LL", "10|10", "", 2, 0},
    {"0*5\n", "L", "5", "", 1, 0},
    {"0*x\n", "t", "0*x", "", 0, 0},
    // Integers: signs, leading zeros, stray characters.
    {"+0012 -007\n", "Li", "12|-7", "", 0, 0},
    {"00000000000000000000000000042\n", "L", "42", "", 0, 0},
    {"12a4 1.5 5-\n", "LLL", "1204|105|50", "", 3, 0},
    {"- + -0\n", "LLi", "0|0|0", "", 0, 0},
    {"-a\n", "L", "0", "", 1, 0},
    {"a\n", "i", "0", "", 1, 0},
    {"3*4*5\n", "LLL", "405|405|405", "", 3, 0},
    {"'12' \"-3\"\n", "Li", "12|-3", "", 2, 0},
    {"'1 2'\n", "L", "102", "", 2, 0},
    // Texts.
    {"ped.txt\n", "t", "ped.txt", "", 0, 0},
    {"my file.txt\n", "tt", "my|file.txt", "", 0, 0},
    {"a,b/c\n", "ttt", "a|b|old", "", 0, 0},
    {"'my file, v/2' x\n", "tt", "my file, v/2|x", "", 0, 0},
    {"'it''s' \"say \"\"hi\"\"\"\n", "tt", "it's|say \"hi\"", "", 0, 0},
    {"\"a'b\" 'c\"d'\n", "tt", "a'b|c\"d", "", 0, 0},
    {"'it''s\nz\n", "t", "it's", "z/", 0, 0},
    {"'abc\r\nz\n", "t", "abc", "z/", 0, 0},
    {"'ab'cd\n", "tt", "ab|cd", "", 0, 0},
    {"''\n", "t", "", "", 0, 0},
    {"yes\n", "y", "y", "", 0, 0},
    {"abcdefghijklmnopq\n", "t", "abcdefghijkl", "", 0, 0},
    {"12ab -3\n", "tt", "12ab|-3", "", 0, 0},
    // Out of range.
    {"2147483647 -2147483648 2147483648\n", "iii", "2147483647|-2147483648|2147483647", "", 0, 1},
    {"-2147483649\n", "i", "-2147483648", "", 0, 1},
    {int64_max + " " + int64_min + " -9223372036854775809\n", "LLL", int64_max + "|" + int64_min + "|" + int64_min, "", 0, 1},
    {"9223372036854775808 99999999999999999999999\n", "LL", int64_max + "|" + int64_max, "", 0, 2},
    {"3*-99999999999999999999\n", "LL", int64_min + "|" + int64_min, "", 0, 2},
    {"1e999999999999999999\n", "L", int64_max, "", 1, 1},
    {"'9223372036854775808'\n", "L", int64_max, "", 1, 1},
};

TEST(FreeForm, GrammarOfValuesAndLines) {
  // Each case also with a long line after it, so that its last values are
  // read both near the end of the data and with plenty of bytes after them.
  const std::string tail(40, 'z');
  for (const FreeCase& c : free_cases)
    for (const bool more : {false, true}) {
      if (more && c.input.back() != '\n') continue;
      SCOPED_TRACE("input \"" + c.input + "\" into " + c.kinds + (more ? " with a line after it" : ""));
      Io io = Io::in_memory(more ? c.input + tail + "\n" : c.input);
      Items items(c.kinds);
      EXPECT_TRUE(io.readfree(inb::console_in, items.list));
      EXPECT_EQ(items.values(), c.expected);
      EXPECT_EQ(rest_of_input(io, inb::console_in), more ? c.rest + tail + "/" : c.rest);
      const std::string& diag = io.diagnostics_text();
      EXPECT_EQ(count_of(diag, "inbreed: warning: "), c.warnings) << diag;
      EXPECT_EQ(count_of(diag, "inbreed: error: "), c.errors) << diag;
      // A slip in a console answer is asked again: it decides no exit status.
      EXPECT_EQ(io.exit_status(), inb::exit_ok);
    }
}

// Integers of every length up to past the 64-bit range, each sign, each
// byte that ends a value, near the end of the data or not: as the standard
// conversion gives them, or the limit of the item with one error.
TEST(FreeForm, IntegersOfEveryLength) {
  const std::string patterns[] = {"1234567890123456789012345", "9999999999999999999999999",
                                  "0000000000000000000000001", "9223372036854775808000000",
                                  "2147483648000000000000000"};
  for (const std::string& pattern : patterns)
    for (std::size_t length = 1; length <= pattern.size(); ++length)
      for (const char* sign : {"", "-", "+"})
        for (const char end : std::string(" \t,/\r\n"))
          for (const bool more : {false, true}) {
            const std::string digits = pattern.substr(0, length);
            const std::string input =
                sign + digits + end + (more ? std::string(30, '7') + "\n" : end == '\n' ? "" : "\n");
            SCOPED_TRACE(input);
            const std::string as_number = (*sign == '-' ? "-" : "") + digits;
            std::int64_t expected64 = 0;
            std::int32_t expected32 = 0;
            const auto r64 = std::from_chars(as_number.data(), as_number.data() + as_number.size(), expected64);
            const auto r32 = std::from_chars(as_number.data(), as_number.data() + as_number.size(), expected32);
            const bool negative = *sign == '-';
            if (r64.ec == std::errc::result_out_of_range) expected64 = negative ? INT64_MIN : INT64_MAX;
            if (r32.ec == std::errc::result_out_of_range) expected32 = negative ? INT32_MIN : INT32_MAX;

            // After the value's line, only the long line when the value
            // ended the line itself.
            auto read_into = [&](auto item, int errors) {
              Io io = Io::in_memory(input);
              io.readfree(inb::console_in, {item});
              EXPECT_EQ(count_of(io.diagnostics_text(), "error: "), errors);
              EXPECT_EQ(count_of(io.diagnostics_text(), "warning: "), 0);
              if (more && (end == '\n' || end == '\r')) {
                EXPECT_TRUE(io.skipline(inb::console_in, AtEnd::branch));
              }
              EXPECT_FALSE(io.skipline(inb::console_in, AtEnd::branch));
            };
            std::int64_t wide = 5;
            std::int32_t narrow = 5;
            read_into(&wide, r64.ec == std::errc::result_out_of_range);
            read_into(&narrow, r32.ec == std::errc::result_out_of_range);
            EXPECT_EQ(wide, expected64);
            EXPECT_EQ(narrow, expected32);
          }
}

TEST(FreeForm, ReadsGoOnLineByLine) {
  Io io = Io::in_memory("10 20 30 40\n\n  50\n60, 70\n");
  std::int64_t a = 0, b = 0;
  io.readfree(inb::console_in, {&a, &b});
  EXPECT_EQ(a, 10);
  EXPECT_EQ(b, 20);
  io.readfree(inb::console_in, {&a});
  EXPECT_EQ(a, 50);  // the empty line passed over, 30 and 40 discarded with their line
  io.readfree(inb::console_in, {&a, &b});
  EXPECT_EQ(a, 60);
  EXPECT_EQ(b, 70);
  EXPECT_FALSE(io.readfree(inb::console_in, {&a}, AtEnd::branch));
}

TEST(FreeForm, DiagnosticsNameTheFileTheLineAndTheValue) {
  const fs::path dir = fs::temp_directory_path() / ("inbreed-free-form-" + std::to_string(getpid()));
  fs::create_directories(dir);
  const fs::path file = dir / "ped.txt";
  std::ofstream(file, std::ios::binary) << "\xEF\xBB\xBF" "1 0 0\r\n1a2 \"3\" 4\x01 99999999999999999999\r"
                                        << "-1234567890123456789012345678901234567890123456789\n"
                                        << "animal,sire,dam\n";
  Io io = Io::in_memory("");
  TextField name(inb::file_name_length);
  name.assign(file.string());
  io.openfile(11, name, inb::OpenMode::input);
  std::int64_t a, b, c, d;
  std::int32_t e;
  io.skipline(11);
  io.readfree(11, {&a, &b, &c, &d});
  io.readfree(11, {&e});
  io.readfree(11, {&a, &b, &c});
  io.closefile(11);
  const std::string f = file.string();
  const std::string line2 = " (the line reads \"1a2 \"3\" 4\\x01 99999999999999999999\")";
  EXPECT_EQ(io.diagnostics_text(),
            "inbreed: warning: " + f + ", line 2: character 'a' in the number \"1a2\" is read as the digit 0, giving 102" +
            line2 + "; identifiers with letters must be recoded to numbers first (user guide, \"Preparing your pedigree file\")\n" +
            "inbreed: warning: " + f + ", line 2: the number '3' is enclosed in quotes; what stands between them is read as the number" +
            line2 + "\n" +
            "inbreed: warning: " + f + ", line 2: character '\\x01' in the number \"4\\x01\" is read as the digit 0, giving 40" +
            line2 + "; write numbers with the digits 0 to 9 only\n" +
            "inbreed: error: " + f + ", line 2: 99999999999999999999 is out of range for a 64-bit integer; set to 9223372036854775807" +
            line2 + "\n" +
            "inbreed: error: " + f + ", line 3: -123456789012345678901234567890123456789... is out of range for a 32-bit integer; set to -2147483648"
            " (the line reads \"-1234567890123456789012345678901234567890123456789\")\n" +
            "inbreed: warning: " + f + ", line 4: \"animal\" is not a number (it holds no digit) and is read as 0"
            " (the line reads \"animal,sire,dam\"); a line without any number is likely a header line: remove it, the file holds numbers only\n");
  EXPECT_EQ(a, 0);
  EXPECT_EQ(b, 0);
  EXPECT_EQ(c, 0);
  EXPECT_EQ(d, 9223372036854775807);
  EXPECT_EQ(e, INT32_MIN);
  EXPECT_EQ(io.exit_status(), inb::exit_range_error);
  fs::remove_all(dir);
}

// Files are read in blocks of 1 MiB: every byte of a record is put at the end
// of the first block in turn, and the record must read the same each time.
class BlockBoundaries : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("inbreed-blocks-" + std::to_string(getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  // Channel 11 of a fresh run on a new file holding text.
  void open(Io& io, const std::string& text) {
    std::string leaf = "f";
    leaf += std::to_string(serial_++);
    const fs::path file = dir_ / leaf;
    std::ofstream(file, std::ios::binary) << text;
    TextField name(inb::file_name_length);
    name.assign(file.string());
    io.openfile(11, name, inb::OpenMode::input);
  }
  // A line of filler such that the next line starts `into` bytes before the
  // end of the first block.
  static std::string filler(std::size_t into) { return std::string(block - into - 1, 'x') + "\n"; }
  static constexpr std::size_t block = std::size_t{1} << 20;
  fs::path dir_;
  int serial_ = 0;
};

TEST_F(BlockBoundaries, EveryRecordReadsTheSameWhereverTheBlockEnds) {
  struct Record {
    std::string line;
    const char* kinds;
    std::string expected;
  };
  const Record records[] = {
      {"123456789012345678 -9223372036854775808 42\r\n", "LLL", "123456789012345678|" + int64_min + "|42"},
      {"  123456789012345678\t-42 , 'it''s',,3*7 1x2 \"q\"\"r\" 9223372036854775808 / 5\r\n", "LitLLLLLtLL",
       "123456789012345678|-42|it's|-4|7|7|7|102|q\"r|" + int64_max + "|-11"},
      {"\"unclosed text 3*\r\n", "t", "unclosed tex"},
  };
  for (const Record& r : records) {
    for (std::size_t into = 0; into <= r.line.size() + 1; ++into) {
      SCOPED_TRACE(r.line + " with the block ending " + std::to_string(into) + " bytes into it");
      Io io = Io::in_memory("");
      open(io, filler(into) + r.line + "77\n");
      EXPECT_TRUE(io.skipline(11));
      Items items(r.kinds);
      io.readfree(11, items.list);
      EXPECT_EQ(items.values(), r.expected);
      std::int64_t next = 0;
      io.readfree(11, {&next});
      EXPECT_EQ(next, 77);
      EXPECT_FALSE(io.skipline(11, AtEnd::branch));
    }
  }
}

TEST_F(BlockBoundaries, LinesLongerThanABlockAreReadInBoundedMemory) {
  const std::size_t huge = 3 * block + 17;
  {
    // A text value keeps its first bytes; an integer of a few million
    // leading zeros is still its value; one of a few million digits is out
    // of range.
    Io io = Io::in_memory("");
    open(io, std::string(huge, 'w') + " " + std::string(huge, '0') + "5 " + std::string(huge, '7') + "\nend\n");
    TextField t(12);
    std::int64_t zeros = 0, digits = 0;
    io.readfree(11, {&t, &zeros, &digits});
    EXPECT_EQ(t.trimmed(), "wwwwwwwwwwww");
    EXPECT_EQ(zeros, 5);
    EXPECT_EQ(digits, INT64_MAX);
    EXPECT_NE(io.diagnostics_text().find(std::string(40, '7') + "... is out of range"), std::string::npos);
    io.readline(11, t);
    EXPECT_EQ(t.trimmed(), "end");
  }
  {
    Io io = Io::in_memory("");
    open(io, std::string(huge, 'a') + "\r" + std::string(huge, 'b') + "\n" + std::string(huge, 'c') + "\nlast");
    TextField name(inb::file_name_length);
    io.readline(11, name);
    EXPECT_EQ(name.view(), std::string(104, 'a'));
    io.readline(11, name);
    EXPECT_EQ(name.view(), std::string(104, 'b'));
    EXPECT_TRUE(io.skipline(11));
    io.readline(11, name);
    EXPECT_EQ(name.trimmed(), "last");
    EXPECT_FALSE(io.skipline(11, AtEnd::branch));
  }
  {
    // A CR just before the block's end, its LF after it; a short line then.
    Io io = Io::in_memory("");
    open(io, std::string(block - 1, 'a') + "\r" + "\n" + "x\n");
    TextField name(inb::file_name_length);
    io.readline(11, name);
    EXPECT_EQ(name.view(), std::string(104, 'a'));
    io.readline(11, name);
    EXPECT_EQ(name.trimmed(), "x");
  }
}

}  // namespace
