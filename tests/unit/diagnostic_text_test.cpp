// The line a diagnostic names: found by reading the file again, across the
// reader's blocks, with every kind of line end.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "support/console/diagnostic_text.hpp"

namespace fs = std::filesystem;

namespace {

// Where each line of text starts, with LF, CR LF and lone CR as line ends.
std::vector<std::size_t> line_starts(const std::string& text) {
  std::vector<std::size_t> starts{0};
  for (std::size_t i = 0; i < text.size(); ++i) {
    // The CR of a CR LF pair adds no start, so the pair ends one line, not two: "a\r\nb" gives 0
    // and 3.
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    // A line end at the very end of the text still opens an empty last line: "x\n" gives 0 and 2.
    if (text[i] == '\n' || text[i] == '\r') starts.push_back(i + 1);
  }
  return starts;
}

TEST(DiagnosticText, TheLineOfAnOffsetAndALineByNumberAcrossBlocks) {
  // The fixed seed makes the text and the offsets the same in every run, so a failure can be
  // repeated.
  std::mt19937_64 rng(11);
  std::string text;
  const char* ends[] = {"\n", "\r\n", "\r"};
  // That is 2,621,440 bytes, so two borders between blocks of 1,048,576 bytes fall inside the
  // text.
  while (text.size() < (std::size_t{5} << 19)) {  // 2.5 MB: the lookup reads 1 MB at a time
    // Some lines blank: they hold no record.
    if (rng() % 6 == 0)
      text += std::string(rng() % 3, rng() % 2 ? ' ' : '\t');
    else
      text += std::to_string(rng() % 1000000) + " " + std::string(rng() % 40, 'x');
    // A lone CR followed by an empty line that ends in LF merges into one CR LF. The starts are
    // therefore taken from the finished text, not counted while it grows.
    text += ends[rng() % 3];
  }
  const fs::path file = fs::temp_directory_path() / ("inbreed-lines-" + std::to_string(getpid()));
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before it is opened for reading.
  std::ofstream(file, std::ios::binary) << text;
  const int fd = open(file.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  const std::vector<std::size_t> starts = line_starts(text);
  auto expected_text = [&](std::size_t line) {  // 1-based
    const std::size_t b = starts[line - 1];
    std::size_t e = b;
    while (e < text.size() && text[e] != '\n' && text[e] != '\r') ++e;
    // The expected text leaves out the line end and stops at 100 bytes, the length at which a
    // shown line is cut.
    return text.substr(b, std::min<std::size_t>(e - b, 100));
  };
  // Offsets 1048575 and 1048576 are the last byte of the first block and the first byte of the
  // second.
  std::vector<std::size_t> offsets{0, 1, (std::size_t{1} << 20) - 1, std::size_t{1} << 20, text.size() - 1};
  for (int k = 0; k < 200; ++k) offsets.push_back(rng() % text.size());
  for (const std::size_t offset : offsets) {
    const auto line = static_cast<std::size_t>(std::upper_bound(starts.begin(), starts.end(), offset) - starts.begin());
    const auto place = inb::line_at_offset(fd, static_cast<long long>(offset));
    ASSERT_TRUE(place);
    EXPECT_EQ(place->line, static_cast<std::int64_t>(line)) << offset;
    EXPECT_EQ(place->text, expected_text(line)) << offset;
    // From a known line start on, the same.
    const std::size_t from_line = 1 + rng() % line;
    // The hint pairs a line's start with its number. As from_line lies between 1 and line, the
    // start is never past the offset.
    const auto again = inb::line_at_offset(fd, static_cast<long long>(offset),
                                           {static_cast<long long>(starts[from_line - 1]), static_cast<std::int64_t>(from_line)});
    ASSERT_TRUE(again);
    EXPECT_EQ(again->line, place->line);
    const auto by_number = inb::line_by_number(fd, static_cast<std::int64_t>(line));
    ASSERT_TRUE(by_number);
    EXPECT_EQ(by_number->text, place->text) << line;
  }
  // The last valid number is starts.size(), the empty line after the final line end; one more must
  // find nothing.
  EXPECT_FALSE(inb::line_by_number(fd, static_cast<std::int64_t>(starts.size()) + 1));

  // Many places at once, in one pass: every record by its number, and the
  // offsets above in ascending order.
  std::vector<std::int64_t> record_line;  // the line of each record
  for (std::size_t line = 1; line <= starts.size(); ++line)
    if (expected_text(line).find_first_not_of(" \t") != std::string::npos) record_line.push_back(static_cast<std::int64_t>(line));
  std::vector<std::int64_t> rows;
  // Starting at 1 and stepping by 1 to 50 keeps the rows ascending for the single pass.
  for (std::size_t r = 1; r <= record_line.size(); r += 1 + rng() % 50) rows.push_back(static_cast<std::int64_t>(r));
  rows.push_back(rows.back());  // a row asked for twice
  const auto records = inb::lines_of_records(fd, rows);
  // Each request has its own entry, the repeated row included, so results and rows share an index.
  ASSERT_EQ(records.size(), rows.size());
  for (std::size_t k = 0; k < rows.size(); ++k) {
    const std::int64_t line = record_line[static_cast<std::size_t>(rows[k] - 1)];
    EXPECT_EQ(records[k].line, line) << rows[k];
    EXPECT_EQ(records[k].text, expected_text(static_cast<std::size_t>(line))) << rows[k];
  }
  const std::int64_t beyond[] = {static_cast<std::int64_t>(record_line.size()) + 1};
  EXPECT_TRUE(inb::lines_of_records(fd, beyond).empty());
  std::sort(offsets.begin(), offsets.end());
  const std::vector<long long> sorted(offsets.begin(), offsets.end());
  const auto at_offsets = inb::lines_at_offsets(fd, sorted);
  ASSERT_EQ(at_offsets.size(), sorted.size());
  // The single lookup serves as the reference here, since the loop above already checked it
  // against the model.
  for (std::size_t k = 0; k < sorted.size(); ++k)
    EXPECT_EQ(at_offsets[k].line, inb::line_at_offset(fd, sorted[k])->line) << sorted[k];
  close(fd);
  fs::remove(file);
}

TEST(DiagnosticText, ConsoleLinesLongLinesAndTheByteOrderMark) {
  const struct {
    std::string bytes;
    std::size_t offset;
    std::int64_t line;
    std::string text;
    bool cut;
  } cases[] = {
      {"\xEF\xBB\xBF" "12 a 5\n", 4, 1, "12 a 5", false},
      {"a\r\nb\rc\nd", 7, 4, "d", false},
      {"a\r\nb\rc\nd", 5, 3, "c", false},
      {std::string(150, 'z') + "\n", 149, 1, std::string(100, 'z'), true},
  };
  for (const auto& c : cases) {
    const inb::LinePlace place = inb::line_in_memory(c.bytes, c.offset);
    EXPECT_EQ(place.line, c.line) << c.bytes;
    EXPECT_EQ(place.text, c.text) << c.bytes;
    EXPECT_EQ(place.cut, c.cut) << c.bytes;
  }
  // The third argument is the number of the buffer's first line: offset 2 is on its second line,
  // hence 7 + 1 = 8.
  EXPECT_EQ(inb::line_in_memory("x\ny\n", 2, 7).line, 8);  // after 6 lines read before
  EXPECT_EQ(inb::line_reads({3, "1\t\x82\xa0", false}), " (the line reads \"1\\x09\x82\xa0\")");
}

TEST(DiagnosticText, JapaneseTextIsShownAsCharactersOtherBytesAsEscapes) {
  const struct {
    std::string bytes, shown;
  } cases[] = {
      {"\x82\x50 0 0", "\x82\x50 0 0"},                // Shift-JIS: a full-width digit
      {"\xb1\xb2 1", "\xb1\xb2 1"},                    // half-width katakana
      {"\xe3\x81\x82\xef\xbc\x91", "\xe3\x81\x82\xef\xbc\x91"},  // UTF-8
      {"\x82", "\\x82"},                                // a lead byte cut off
      {"\xfd\xe3", "\\xfd\\xe3"},                       // neither encoding
      {"a\xff\x82\xa0\x80", "a\\xff\x82\xa0\\x80"},    // Shift-JIS with bytes of neither
      {"\x01\x7f", "\\x01\\x7f"},
  };
  for (const auto& c : cases) EXPECT_EQ(inb::shown_bytes(c.bytes), c.shown) << c.bytes;
  EXPECT_TRUE(inb::valid_utf8("a\xe3\x81\x82"));
  EXPECT_FALSE(inb::valid_utf8("\x82\xa0"));
}

TEST(DiagnosticText, Utf16AndFolders) {
  EXPECT_TRUE(inb::looks_like_utf16("\xFF\xFE" "1"));
  EXPECT_TRUE(inb::looks_like_utf16("\xFE\xFF"));
  // The explicit length keeps the NUL bytes; without it the string would end after "1".
  EXPECT_TRUE(inb::looks_like_utf16(std::string("1\0 \0", 4)));
  // The literal is split because "\01" would be read as one octal escape.
  EXPECT_TRUE(inb::looks_like_utf16(std::string("\0" "1\0 ", 4)));
  EXPECT_FALSE(inb::looks_like_utf16("1 0 0\n"));
  EXPECT_FALSE(inb::looks_like_utf16("\xEF\xBB\xBF" "1"));
  EXPECT_FALSE(inb::looks_like_utf16("\x8c\x8c\x93\x9d"));  // Shift-JIS
  EXPECT_EQ(inb::folder_of("out.txt"), "");
  EXPECT_EQ(inb::folder_of("/out.txt"), "/");
  EXPECT_EQ(inb::folder_of("a/b/out.txt"), "a/b");
  // A backslash separates folders too, on whatever platform the test runs.
  EXPECT_EQ(inb::folder_of("C:\\data\\out.txt"), "C:\\data");
}

}  // namespace
