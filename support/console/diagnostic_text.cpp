#include "support/console/diagnostic_text.hpp"

#include <algorithm>
#include <cstring>
#include <memory>

#include "support/system/platform.hpp"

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
  const std::size_t n = got > 0 ? static_cast<std::size_t>(got) : 0;
  std::size_t k = 0;
  while (k < n && buffer[k] != '\n' && buffer[k] != '\r') ++k;
  place.cut = k > text_kept;
  place.text.assign(buffer, std::min(k, text_kept));
  if (start == 0 && place.text.starts_with("\xEF\xBB\xBF")) place.text.erase(0, 3);
  return place;
}

// The first line end (CR or LF) in [p, e), or e.
const char* line_end_in(const char* p, const char* e) {
  const char* lf = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(e - p)));
  const char* stop = lf ? lf : e;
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
    const char* limit = offset >= 0 && offset - pos < got ? p + (offset - pos) : end;
    const char* q = p;
    if (cr_last && *q == '\n') line_start = pos + (++q - p);  // the LF of a CR LF
    cr_last = false;
    while (q < limit && (offset >= 0 || line < want_line)) {
      const char* t = line_end_in(q, limit);
      if (t == limit) break;
      ++line;
      q = t + 1;
      if (*t == '\r') {
        if (q < end && *q == '\n') ++q;
        else if (q == end) cr_last = true;
      }
      line_start = pos + (q - p);
    }
    if (offset < 0 && line >= want_line) {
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

std::optional<LinePlace> line_at_offset(int fd, long long offset, LineStart from) {
  // The LF of a CR LF belongs to the line that the CR ends.
  char pair[2];
  if (offset > from.offset && platform::read_at(fd, pair, 2, offset - 1) == 2 && pair[0] == '\r' && pair[1] == '\n')
    --offset;
  LineStart reached;
  if (!walk(fd, from, std::max(offset, from.offset), -1, reached)) return std::nullopt;
  return text_at(fd, reached.offset, reached.line);
}

std::optional<LinePlace> line_by_number(int fd, std::int64_t number) {
  LineStart reached;
  if (number < 1 || !walk(fd, {}, -1, number, reached)) return std::nullopt;
  LinePlace place = text_at(fd, reached.offset, reached.line);
  return place;
}

namespace {

// Goes through the lines of the file open on fd from its start (after a
// byte-order mark), block by block; calls line(start offset, line number,
// first offset of the next line, holds more than blanks) for each line until
// it returns false.  False when the file cannot be read.
template <class Line>
bool each_line(int fd, Line&& line) {
  auto buffer = std::make_unique_for_overwrite<char[]>(block);
  long long pos = 0, start = 0;
  std::int64_t number = 1;
  char bom[3];
  if (platform::read_at(fd, bom, 3, 0) == 3 && std::memcmp(bom, "\xEF\xBB\xBF", 3) == 0) pos = start = 3;
  bool text = false, open = false, skip_lf = false;
  for (;;) {
    const long got = platform::read_at(fd, buffer.get(), block, pos);
    if (got < 0) return false;
    if (got == 0) break;
    const char* p = buffer.get();
    const char* end = p + got;
    if (skip_lf && *p == '\n') {
      ++p;
      start = pos + 1;
    }
    skip_lf = false;
    while (p < end) {
      const char c = *p;
      if (c == '\n' || c == '\r') {
        ++p;
        if (c == '\r') {
          if (p == end)
            skip_lf = true;
          else if (*p == '\n')
            ++p;
        }
        const long long next = pos + (p - buffer.get());
        if (!line(start, number, next, text)) return true;
        ++number;
        start = next;
        text = open = false;
        continue;
      }
      open = true;
      if (c != ' ' && c != '\t') text = true;
      if (text) {
        // The rest of a line with text up to its end.
        const char* e = line_end_in(p, end);
        p = e;
      } else {
        ++p;
      }
    }
    pos += got;
  }
  if (open) line(start, number, pos, text);
  return true;
}

}  // namespace

std::vector<LinePlace> lines_of_records(int fd, std::span<const std::int64_t> rows) {
  std::vector<LinePlace> found;
  found.reserve(rows.size());
  std::size_t next = 0;
  std::int64_t record = 0;
  if (rows.empty()) return found;
  each_line(fd, [&](long long start, std::int64_t line, long long, bool text) {
    if (!text) return true;
    ++record;
    while (next < rows.size() && rows[next] == record) {
      found.push_back(text_at(fd, start, line));
      ++next;
    }
    return next < rows.size();
  });
  return found;
}

std::vector<LinePlace> lines_at_offsets(int fd, std::span<const long long> offsets) {
  std::vector<LinePlace> found;
  found.reserve(offsets.size());
  std::size_t next = 0;
  if (offsets.empty()) return found;
  each_line(fd, [&](long long start, std::int64_t line, long long after, bool) {
    while (next < offsets.size() && offsets[next] < after) {
      found.push_back(text_at(fd, start, line));
      ++next;
    }
    return next < offsets.size();
  });
  return found;
}

LinePlace line_in_memory(std::string_view bytes, std::size_t offset, std::int64_t first_line) {
  offset = std::min(offset, bytes.size());
  if (offset > 0 && offset < bytes.size() && bytes[offset] == '\n' && bytes[offset - 1] == '\r') --offset;
  LinePlace place;
  place.line = first_line;
  std::size_t start = 0;
  for (std::size_t i = 0; i < offset; ++i) {
    const char c = bytes[i];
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

namespace {

// The length of the UTF-8 character of two to four bytes at bytes[i], 0 when
// none stands there.
std::size_t utf8_char(std::string_view bytes, std::size_t i) {
  const auto at = [&](std::size_t k) { return static_cast<unsigned char>(bytes[k]); };
  const unsigned lead = at(i);
  std::size_t n = 0;
  unsigned low = 0x80, high = 0xBF;  // the range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    n = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    n = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    n = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (i + n > bytes.size()) return 0;
  if (at(i + 1) < low || at(i + 1) > high) return 0;
  for (std::size_t k = 2; k < n; ++k)
    if (at(i + k) < 0x80 || at(i + k) > 0xBF) return 0;
  return n;
}

// The length of the Shift-JIS character (code page 932) of one or two bytes
// above ASCII at bytes[i], 0 when none stands there.
std::size_t sjis_char(std::string_view bytes, std::size_t i) {
  const unsigned lead = static_cast<unsigned char>(bytes[i]);
  if (lead >= 0xA1 && lead <= 0xDF) return 1;  // half-width katakana
  if (!((lead >= 0x81 && lead <= 0x9F) || (lead >= 0xE0 && lead <= 0xFC)) || i + 1 >= bytes.size()) return 0;
  const unsigned trail = static_cast<unsigned char>(bytes[i + 1]);
  return (trail >= 0x40 && trail <= 0x7E) || (trail >= 0x80 && trail <= 0xFC) ? 2 : 0;
}

}  // namespace

std::string shown_bytes(std::string_view bytes) {
  static constexpr char hex[] = "0123456789abcdef";
  // Characters of one encoding are shown as they are: UTF-8 when every byte
  // above ASCII belongs to a UTF-8 character, else Shift-JIS.
  bool utf8 = true, any_high = false;
  for (std::size_t i = 0; i < bytes.size() && utf8;) {
    if (static_cast<unsigned char>(bytes[i]) < 0x80) {
      ++i;
      continue;
    }
    any_high = true;
    const std::size_t n = utf8_char(bytes, i);
    if (n == 0) utf8 = false;
    i += n;
  }
  std::string s;
  for (std::size_t i = 0; i < bytes.size();) {
    const auto u = static_cast<unsigned char>(bytes[i]);
    if (u >= 0x20 && u < 0x7f) {
      s.push_back(bytes[i++]);
      continue;
    }
    if (any_high && u >= 0x80) {
      const std::size_t n = utf8 ? utf8_char(bytes, i) : sjis_char(bytes, i);
      if (n > 0) {
        s.append(bytes.substr(i, n));
        i += n;
        continue;
      }
    }
    s += "\\x";
    s.push_back(hex[u >> 4]);
    s.push_back(hex[u & 15]);
    ++i;
  }
  return s;
}

bool valid_utf8(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    if (static_cast<unsigned char>(text[i]) < 0x80) {
      ++i;
      continue;
    }
    const std::size_t n = utf8_char(text, i);
    if (n == 0) return false;
    i += n;
  }
  return true;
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

bool looks_like_utf16(std::string_view b) {
  if (b.size() >= 2 && ((b[0] == '\xFF' && b[1] == '\xFE') || (b[0] == '\xFE' && b[1] == '\xFF'))) return true;
  if (b.size() < 4) return false;
  const auto ascii = [](char c) { return c != 0 && static_cast<unsigned char>(c) < 0x80; };
  return (ascii(b[0]) && b[1] == 0 && ascii(b[2]) && b[3] == 0) || (b[0] == 0 && ascii(b[1]) && b[2] == 0 && ascii(b[3]));
}

std::string folder_of(std::string_view name) {
  const auto slash = name.find_last_of("/\\");
  if (slash == std::string_view::npos) return "";
  if (slash == 0) return std::string(name.substr(0, 1));
  return std::string(name.substr(0, slash));
}

}  // namespace inb
