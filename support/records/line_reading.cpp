#include "support/records/line_reading.hpp"

#include <algorithm>
#include <string>

namespace inb {

bool read_line(ByteSource& in, TextField& text) {
  if (in.cur == in.end && !in.fill()) return false;

  // The usual case: the whole line is in the window.
  const char* t = line_end_in(in.cur, in.end);
  if (t != in.end) {
    text.assign(std::string_view(in.cur, static_cast<std::size_t>(t - in.cur)));
    in.cur = t;
    consume_line_end(in);
    return true;
  }

  // A line that goes on beyond the window: only its first bytes are kept.
  std::string kept;
  for (;;) {
    const char* p = in.cur;
    t = line_end_in(p, in.end);
    kept.append(p, std::min(static_cast<std::size_t>(t - p), text.size() - kept.size()));
    in.cur = t;
    if (t != in.end) {
      consume_line_end(in);
      break;
    }
    if (!in.fill()) break;
  }
  text.assign(kept);
  return true;
}

bool skip_line_seen(ByteSource& in, bool& blank) {
  if (in.cur == in.end && !in.fill()) return false;
  blank = true;
  for (;;) {
    if (in.cur == in.end && !in.fill()) return true;
    const char c = *in.cur;
    if (c == '\r' || c == '\n') {
      consume_line_end(in);
      return true;
    }
    if (c != ' ' && c != '\t') {
      blank = false;
      finish_line(in);
      return true;
    }
    ++in.cur;
  }
}

}  // namespace inb
