/*
 * Decides in which form each output stream gets its text and does the conversions. An explicit
 * choice comes first, then the kind of output, and for a terminal the locale. Shift-JIS text is
 * walked byte by byte, two-byte characters being looked up in a sorted copy of the catalogue's
 * table, while text already in UTF-8 is decoded by arithmetic alone.
 */
#include "support/console/console_encoding.hpp"

#include <algorithm>
#include <array>
#include <cstdint>

#include "support/console/sjis.hpp"

namespace inb {
namespace {

// The catalogue's table, ordered by its Shift-JIS codes.
constexpr std::size_t table_size = std::size(sjis::table);
// Sorted at compile time, since the binary search in catalogue_character needs ascending codes.
constexpr auto by_code = [] {
  std::array<sjis::Entry, table_size> t{};
  std::copy(std::begin(sjis::table), std::end(sjis::table), t.begin());
  std::sort(t.begin(), t.end(), [](const sjis::Entry& a, const sjis::Entry& b) { return a.sjis < b.sjis; });
  return t;
}();

bool lead_byte(unsigned char b) { return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC); }

std::optional<char32_t> catalogue_character(unsigned char lead, unsigned char trail) {
  const auto code = static_cast<std::uint16_t>(lead << 8 | trail);
  const auto* e = std::lower_bound(by_code.begin(), by_code.end(), code,
                                   [](const sjis::Entry& x, std::uint16_t c) { return x.sjis < c; });
  if (e != by_code.end() && e->sjis == code) return e->code_point;
  return std::nullopt;
}

// The longest form written is three bytes, so cp must be below 0x10000. For example, 0x3042
// becomes E3 81 82.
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

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool same_letters(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return lower(x) == lower(y); });
}

// "UTF-8", "utf8", "UTF_8": the name without letter case, hyphens and underscores.
bool utf8_name(std::string_view name) {
  std::string plain;
  for (const char c : name)
    if (c != '-' && c != '_') plain.push_back(c);
  return same_letters(plain, "utf8");
}

}  // namespace

// Letter case is ignored but the hyphen or underscore is required: "UTF-8" is accepted, "utf8" is
// not. An unknown value counts as no choice, just like an unset one.
std::optional<ConsoleForm> console_form_chosen(const char* value) {
  if (!value) return std::nullopt;
  if (same_letters(value, "utf-8")) return ConsoleForm::utf8;
  if (same_letters(value, "shift_jis")) return ConsoleForm::shift_jis;
  return std::nullopt;
}

bool utf8_locale(const char* lc_all, const char* lc_ctype, const char* lang) {
  std::string_view name;
  // The first variable that is set and not empty decides alone, even if a later one names UTF-8.
  for (const char* v : {lc_all, lc_ctype, lang}) {
    if (v && *v) {
      name = v;
      break;
    }
  }
  name = name.substr(0, name.find('@'));  // "de_DE.UTF-8@euro"
  const std::size_t dot = name.find('.');
  // "de_DE.UTF-8" leaves "UTF-8" to compare; a name without a dot is compared whole, so a bare
  // "UTF-8" counts too.
  return utf8_name(dot == std::string_view::npos ? name : name.substr(dot + 1));
}

ConsoleForm console_form(const char* chosen, OutputKind output, bool locale_is_utf8) {
  if (const auto form = console_form_chosen(chosen)) return *form;
  switch (output) {
    case OutputKind::unicode_console: return ConsoleForm::unicode_console;
    case OutputKind::terminal: return locale_is_utf8 ? ConsoleForm::utf8 : ConsoleForm::shift_jis;
    case OutputKind::file_or_pipe: break;
  }
  return ConsoleForm::shift_jis;
}

ConsoleForm diagnostics_form(ConsoleForm console, const char* chosen, OutputKind diagnostics, bool locale_is_utf8) {
  if (diagnostics != OutputKind::file_or_pipe) return console_form(chosen, diagnostics, locale_is_utf8);
  // Redirected diagnostics follow the console's form, except that a file or pipe takes bytes, not
  // console characters, so Shift-JIS replaces that form.
  return console == ConsoleForm::unicode_console ? ConsoleForm::shift_jis : console;
}

void append_utf8(std::string& out, std::string_view s) {
  for (std::size_t i = 0; i < s.size(); ++i) {
    const auto b = static_cast<unsigned char>(s[i]);
    if (!lead_byte(b) || i + 1 == s.size()) {
      out.push_back(s[i]);
      continue;
    }
    if (const auto cp = catalogue_character(b, static_cast<unsigned char>(s[i + 1]))) {
      put_utf8(out, *cp);
    } else {
      // A pair that is not in the table keeps its two bytes, whereas append_utf16 puts one U+FFFD
      // in its place.
      out.append(s.substr(i, 2));
    }
    // Skips the trail byte, which could otherwise pass for an ASCII character or another lead
    // byte.
    ++i;
  }
}

void append_utf16(std::u16string& out, std::string_view s) {
  for (std::size_t i = 0; i < s.size(); ++i) {
    const auto b = static_cast<unsigned char>(s[i]);
    if (b < 0x80) {
      out.push_back(static_cast<char16_t>(b));
    } else if (b >= 0xA1 && b <= 0xDF) {
      // Single-byte katakana lie in the same order in both codes, so an offset is enough: 0xB1
      // becomes 0xFF71.
      out.push_back(static_cast<char16_t>(0xFF61 + (b - 0xA1)));
    } else if (lead_byte(b) && i + 1 < s.size()) {
      const auto cp = catalogue_character(b, static_cast<unsigned char>(s[i + 1]));
      out.push_back(cp ? static_cast<char16_t>(*cp) : u'\uFFFD');
      ++i;
    } else {
      out.push_back(u'\uFFFD');
    }
  }
}

bool append_utf16_of_utf8(std::u16string& out, std::string_view s) {
  // Collected apart from out, so that a false return leaves out unchanged.
  std::u16string wide;
  wide.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    const auto b = static_cast<unsigned char>(s[i]);
    const int extra = b < 0x80 ? 0 : b >= 0xF0 && b <= 0xF4 ? 3 : b >= 0xE0 ? 2 : b >= 0xC2 ? 1 : -1;
    if (extra < 0 || (extra > 0 && i + static_cast<std::size_t>(extra) >= s.size())) return false;
    // The shifted mask keeps the lead byte's payload bits: 0x1F, 0x0F or 0x07 for one, two or
    // three following bytes.
    char32_t cp = extra == 0 ? b : b & (0x3F >> extra);
    for (int k = 1; k <= extra; ++k) {
      const auto c = static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]);
      if ((c & 0xC0) != 0x80) return false;
      cp = cp << 6 | (c & 0x3F);
    }
    i += static_cast<std::size_t>(extra) + 1;
    if (cp >= 0x10000) {
      // Characters beyond 16 bits need a surrogate pair: 0x1F600 leaves 0xF600, which gives 0xD83D
      // and 0xDE00.
      cp -= 0x10000;
      wide.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      wide.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    } else {
      wide.push_back(static_cast<char16_t>(cp));
    }
  }
  out += wide;
  return true;
}

}  // namespace inb
