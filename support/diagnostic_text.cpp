/*
 * Finds the line of an input that a diagnostic is about, by byte offset or by line number, and
 * turns it into printable text. For a descriptor, walk counts line ends block by block and text_at
 * then reads the beginning of the line it reached; line_in_memory does both over bytes already
 * held. CR, LF and CR LF each count as one line end, even where a pair is split between two
 * blocks.
 */
#include "support/diagnostic_text.hpp"

#include <algorithm>
#include <cstring>
#include <memory>

#include "support/platform.hpp"

namespace inb {
namespace {

constexpr std::size_t block = std::size_t{1} << 20;
constexpr std::size_t text_kept = 100;  // bytes of a line that a diagnostic shows

// Reads the text of the line that starts at `start` (up to its line end).
LinePlace text_at(int fd, long long start, std::int64_t line) {
  LinePlace place;
  place.line = line;
  char buffer[text_kept + 1];
  const long got = platform::read_at(fd, buffer, sizeof buffer, start);
  // A failed read counts as no bytes: the line keeps its number and shows empty text.
  const std::size_t n = got > 0 ? static_cast<std::size_t>(got) : 0;
  std::size_t k = 0;
  while (k < n && buffer[k] != '\n' && buffer[k] != '\r') ++k;
  // The extra byte in the buffer tells a line of exactly 100 bytes from a longer one, since k
  // reaches 101 only if none of the 101 bytes is a line end.
  place.cut = k > text_kept;
  place.text.assign(buffer, std::min(k, text_kept));
  if (start == 0 && place.text.starts_with("\xEF\xBB\xBF")) place.text.erase(0, 3);
  return place;
}

// The first line end (CR or LF) in [p, e), or e.
const char* line_end_in(const char* p, const char* e) {
  const char* lf = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(e - p)));
  const char* stop = lf ? lf : e;
  // Looking for a CR only before the LF makes the nearer of the two win.
  const char* cr = static_cast<const char*>(std::memchr(p, '\r', static_cast<std::size_t>(stop - p)));
  return cr ? cr : stop;
}

// Counts line ends from `from` on, over the bytes before `offset` (or, with
// offset < 0, until line `want_line` begins); gives the start of the line
// reached.
bool walk(int fd, LineStart from, long long offset, std::int64_t want_line, LineStart& reached) {
  auto buffer = std::make_unique_for_overwrite<char[]>(block);
  long long pos = from.offset, line_start = from.offset;
  std::int64_t line = from.line;
  bool cr_last = false;  // the previous block ended with a CR
  while (offset >= 0 ? pos < offset : line < want_line) {
    const long got = platform::read_at(fd, buffer.get(), block, pos);
    if (got < 0) return false;
    if (got == 0) {
      if (offset < 0) return false;  // the file has fewer lines
      break;
    }
    const char* p = buffer.get();
    const char* end = p + got;
    // Line ends at or after the offset do not count, so the scan stops there even if the block
    // goes on.
    const char* limit = offset >= 0 && offset - pos < got ? p + (offset - pos) : end;
    const char* q = p;
    // The CR was counted with the previous block, so its LF only moves the start of the line.
    if (cr_last && *q == '\n') line_start = pos + (++q - p);  // the LF of a CR LF
    cr_last = false;
    while (q < limit && (offset >= 0 || line < want_line)) {
      const char* t = line_end_in(q, limit);
      if (t == limit) break;
      ++line;
      q = t + 1;
      if (*t == '\r') {
        // Compared with end, not limit, because the LF may lie just past the part being scanned.
        if (q < end && *q == '\n') ++q;
        else if (q == end) cr_last = true;
      }
      line_start = pos + (q - p);
    }
    if (offset < 0 && line >= want_line) {
      // Counting stopped at a CR that was the block's last byte. If its LF were left in place, the
      // wanted line would start with a line end and look empty.
      if (cr_last) {  // is the line end a CR LF across the blocks?
        char next;
        if (platform::read_at(fd, &next, 1, line_start) == 1 && next == '\n') ++line_start;
      }
      break;
    }
    pos += got;
  }
  reached = {line_start, line};
  return true;
}

}  // namespace

// The number in from must belong to the line that starts at its offset, because counting goes on
// from there.
std::optional<LinePlace> line_at_offset(int fd, long long offset, LineStart from) {
  // The LF of a CR LF belongs to the line that the CR ends.
  char pair[2];
  // In "ab\r\ncd" offset 3 is the LF; moved back to 2, it leaves the CR uncounted and the result
  // is still the first line.
  if (offset > from.offset && platform::read_at(fd, pair, 2, offset - 1) == 2 && pair[0] == '\r' && pair[1] == '\n')
    --offset;
  LineStart reached;
  // An offset before from is raised to it; walk would take a negative one as a search by line
  // number.
  if (!walk(fd, from, std::max(offset, from.offset), -1, reached)) return std::nullopt;
  return text_at(fd, reached.offset, reached.line);
}

std::optional<LinePlace> line_by_number(int fd, std::int64_t number) {
  LineStart reached;
  if (number < 1 || !walk(fd, {}, -1, number, reached)) return std::nullopt;
  LinePlace place = text_at(fd, reached.offset, reached.line);
  return place;
}

LinePlace line_in_memory(std::string_view bytes, std::size_t offset, std::int64_t first_line) {
  offset = std::min(offset, bytes.size());
  if (offset > 0 && offset < bytes.size() && bytes[offset] == '\n' && bytes[offset - 1] == '\r') --offset;
  LinePlace place;
  place.line = first_line;
  std::size_t start = 0;
  for (std::size_t i = 0; i < offset; ++i) {
    const char c = bytes[i];
    // The CR has already counted this line end. In "a\r\nb" with offset 3, the number rises once,
    // at index 1, and start moves from 2 to 3.
    if (c == '\n' && i > 0 && bytes[i - 1] == '\r') {
      start = i + 1;
      continue;
    }
    if (c == '\n' || c == '\r') {
      ++place.line;
      start = i + 1;
    }
  }
  std::size_t k = start;
  while (k < bytes.size() && bytes[k] != '\n' && bytes[k] != '\r') ++k;
  place.cut = k - start > text_kept;
  place.text.assign(bytes.substr(start, std::min(k - start, text_kept)));
  if (start == 0 && place.text.starts_with("\xEF\xBB\xBF")) place.text.erase(0, 3);
  return place;
}

std::string shown_bytes(std::string_view bytes) {
  static constexpr char hex[] = "0123456789abcdef";
  std::string s;
  for (const char c : bytes) {
    // Made unsigned because a plain char may be negative and would then give a wrong index into
    // hex.
    const auto u = static_cast<unsigned char>(c);
    if (u >= 0x20 && u < 0x7f) {
      s.push_back(c);
    } else {
      s += "\\x";
      s.push_back(hex[u >> 4]);
      s.push_back(hex[u & 15]);
    }
  }
  return s;
}

std::string file_and_line(std::string_view file, const LinePlace& place) {
  return std::string(file) + ", line " + std::to_string(place.line);
}

std::string line_reads(const LinePlace& place) {
  return " (the line reads \"" + shown_bytes(place.text) + (place.cut ? "...\")" : "\")");
}

bool holds_no_digit(std::string_view text) {
  return std::none_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Without a byte-order mark, the first two characters must both be ASCII: "12" is 31 00 32 00 in
// one byte order and 00 31 00 32 in the other.
bool looks_like_utf16(std::string_view b) {
  if (b.size() >= 2 && ((b[0] == '\xFF' && b[1] == '\xFE') || (b[0] == '\xFE' && b[1] == '\xFF'))) return true;
  if (b.size() < 4) return false;
  const auto ascii = [](char c) { return c != 0 && static_cast<unsigned char>(c) < 0x80; };
  return (ascii(b[0]) && b[1] == 0 && ascii(b[2]) && b[3] == 0) || (b[0] == 0 && ascii(b[1]) && b[2] == 0 && ascii(b[3]));
}

// Accepts both kinds of separator. "data/x" gives "data" and "x" gives an empty string, while "/x"
// keeps its slash so that the root is not mistaken for no folder.
std::string folder_of(std::string_view name) {
  const auto slash = name.find_last_of("/\\");
  if (slash == std::string_view::npos) return "";
  if (slash == 0) return std::string(name.substr(0, 1));
  return std::string(name.substr(0, slash));
}

}  // namespace inb
