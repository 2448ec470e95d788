#pragma once
// Lines of a ByteSource, for every reader of the record layer.  A line ends
// at a LF, at a CR LF, or at a CR that no LF follows (the line ends of old
// Macintosh files), so LF, CR LF and CR files read the same; a last line
// without a line end is still a line.  Nothing here holds a whole line: the
// window is scanned in place with memchr and refilled wherever it ends.  A
// read error of the data throws std::system_error.
#include <cstring>

#include "support/records/text_field.hpp"
#include "support/system/byte_source.hpp"

namespace inb {

// The first line end (CR or LF) in [p, e), or e.
inline const char* line_end_in(const char* p, const char* e) {
  const char* lf = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(e - p)));
  const char* stop = lf ? lf : e;
  const char* cr = static_cast<const char*>(std::memchr(p, '\r', static_cast<std::size_t>(stop - p)));
  return cr ? cr : stop;
}

// Consumes the line end at in.cur (a CR or a LF): a CR and the LF right after
// it are one line end.
inline void consume_line_end(ByteSource& in) {
  if (*in.cur++ == '\r' && in.peek() == '\n') ++in.cur;
}

// Consumes the rest of the current line, its line end included; at the end
// of the data, what is left.
inline void finish_line(ByteSource& in) {
  for (;;) {
    if (in.cur == in.end && !in.fill()) return;
    const char* t = line_end_in(in.cur, in.end);
    if (t != in.end) {
      in.cur = t;
      consume_line_end(in);
      return;
    }
    in.cur = in.end;
  }
}

// The next line, whole, into text (its first bytes, or blank-padded); false
// at the end of the data.
bool read_line(ByteSource& in, TextField& text);

// Consumes one line; blank tells whether it held nothing but blanks and
// tabs.  False at the end of the data.
bool skip_line_seen(ByteSource& in, bool& blank);

}  // namespace inb
