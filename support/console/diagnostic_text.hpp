#pragma once
// The words of the diagnostics that point at a line of a file: where a byte
// of a file stands (its line number and the line as written), found only when
// a diagnostic needs it, never while reading; and how bytes are shown.
#include <cstdint>
#include <optional>
#include <span>
#include <vector>
#include <string>
#include <string_view>

namespace inb {

// A line of a file: its number (from 1) and its first bytes as written.
struct LinePlace {
  std::int64_t line = 0;
  std::string text;   // without its line end
  bool cut = false;   // the line goes on beyond text
};

// Where a known line starts: at `offset`, line number `line` (the start of
// the file is offset 0, line 1).
struct LineStart {
  long long offset = 0;
  std::int64_t line = 1;
};

// The line that holds the byte at `offset` of the file open on fd (read at
// positions of its own: the descriptor's position does not move), counting
// from `from`.  A line ends at a LF, a CR LF or a lone CR.  nullopt when the
// file cannot be read.
std::optional<LinePlace> line_at_offset(int fd, long long offset, LineStart from = {});

// Line `number` of the file open on fd; nullopt when the file is shorter or
// cannot be read.
std::optional<LinePlace> line_by_number(int fd, std::int64_t number);

// The lines of records `rows` (ascending, from 1; repeats allowed) of the file
// open on fd, a record being a line that holds more than blanks and tabs:
// one entry for each row, found in one pass over the file; fewer when the
// file has fewer records or cannot be read.
std::vector<LinePlace> lines_of_records(int fd, std::span<const std::int64_t> rows);

// The lines that hold the bytes at `offsets` (ascending; repeats allowed) of
// the file open on fd, found in one pass; fewer when the file cannot be read.
std::vector<LinePlace> lines_at_offsets(int fd, std::span<const long long> offsets);

// The line that holds the byte at `offset` of bytes held in memory (the
// console input read so far), the first of them being line `first_line`.
LinePlace line_in_memory(std::string_view bytes, std::size_t offset, std::int64_t first_line = 1);

// Bytes as a diagnostic shows them: printable ASCII as it is, the characters
// of Japanese text as they are (UTF-8 when every byte above ASCII is part of
// a UTF-8 character, else Shift-JIS), every other byte as \xNN.
std::string shown_bytes(std::string_view bytes);

// Whether every byte above ASCII of the text belongs to a UTF-8 character.
bool valid_utf8(std::string_view text);

// "ped.txt, line 12" (or "standard input, line 3").
std::string file_and_line(std::string_view file, const LinePlace& place);

// ` (the line reads "12 1o 5")`, the line cut with "..." when long.
std::string line_reads(const LinePlace& place);

// Whether the text holds no ASCII digit at all.
bool holds_no_digit(std::string_view text);

// Whether the first bytes of a file look like UTF-16 text: a UTF-16
// byte-order mark, or zero bytes beside ASCII ones.
bool looks_like_utf16(std::string_view first_bytes);

// The folder part of a file name ("" when the name has none: the current
// folder).
std::string folder_of(std::string_view name);

}  // namespace inb
