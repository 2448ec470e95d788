/*
 * Rewrites Shift-JIS console text as UTF-8 by looking up each two-byte code in a table sorted at
 * compile time, and decides from a setting's value whether that is wanted. Bytes that give no
 * known pair are copied unchanged instead of stopping the conversion.
 */
#include "support/console_encoding.hpp"

#include <algorithm>
#include <array>
#include <cstdint>

#include "support/sjis.hpp"

namespace inb {
namespace {

// The catalogue's table, ordered by its Shift-JIS codes.
constexpr std::size_t table_size = std::size(sjis::table);
// The binary search in append_utf8 relies on this order.
constexpr auto by_code = [] {
  std::array<sjis::Entry, table_size> t{};
  std::copy(std::begin(sjis::table), std::end(sjis::table), t.begin());
  std::sort(t.begin(), t.end(), [](const sjis::Entry& a, const sjis::Entry& b) { return a.sjis < b.sjis; });
  return t;
}();

// The gap from 0xA0 to 0xDF holds single-byte codes such as half-width katakana, which must not
// take the next byte with them.
bool lead_byte(unsigned char b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }

// Covers code points up to 0xFFFF: U+3042 takes the last branch and becomes E3 81 82.
void put_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

}  // namespace

bool utf8_console_requested(const char* value) {
  if (!value) return false;
  const std::string_view v(value);
  constexpr std::string_view want = "utf-8";
  // Only the given value is folded, so want must stay in lower case.
  return v.size() == want.size() &&
         std::equal(v.begin(), v.end(), want.begin(), [](char a, char b) { return (a >= 'A' && a <= 'Z' ? a + 32 : a) == b; });
}

void append_utf8(std::string& out, std::string_view s) {
  for (std::size_t i = 0; i < s.size(); ++i) {
    const auto b = static_cast<unsigned char>(s[i]);
    // A lead byte at the very end has no partner and is copied alone.
    if (!lead_byte(b) || i + 1 == s.size()) {
      out.push_back(s[i]);
      continue;
    }
    const auto code = static_cast<std::uint16_t>(b << 8 | static_cast<unsigned char>(s[i + 1]));
    const auto* e = std::lower_bound(by_code.begin(), by_code.end(), code,
                                     [](const sjis::Entry& x, std::uint16_t c) { return x.sjis < c; });
    if (e != by_code.end() && e->sjis == code) {
      put_utf8(out, e->code_point);
    } else {
      out.append(s.substr(i, 2));
    }
    ++i;
  }
}

}  // namespace inb
