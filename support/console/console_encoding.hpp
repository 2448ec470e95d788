#pragma once
// How console lines reach the user.  They are made as Shift-JIS bytes (the
// message catalogue); standard output that is a file or a pipe gets those
// bytes, so saved consoles and scripts always see the same.  On a terminal
// the Japanese is shown as the terminal needs it: a Windows console gets the
// characters through its Unicode interface, whatever its code page; a
// terminal whose locale's character set is UTF-8 gets UTF-8.
// INBREED_CONSOLE=utf-8 or shift_jis (any letter case) chooses instead; any
// other value counts as unset.  Console input and the result files are not
// affected.
#include <optional>
#include <string>
#include <string_view>

#include "support/system/platform.hpp"

namespace inb {

// The forms in which console lines are written.
enum class ConsoleForm {
  shift_jis,        // the catalogue's bytes
  utf8,             // the same characters in UTF-8
  unicode_console,  // the characters through a Windows console's Unicode interface
};

// The name of the environment variable, and the form its value chooses
// (nullopt: none, the value counts as unset).
inline constexpr const char* console_variable = "INBREED_CONSOLE";
std::optional<ConsoleForm> console_form_chosen(const char* value);

// Whether the locale's character set is UTF-8: the first of LC_ALL,
// LC_CTYPE and LANG that is set and not empty names the locale, whose
// character set follows its full stop ("ja_JP.UTF-8", "C.utf8") or is the
// whole name ("UTF-8").
bool utf8_locale(const char* lc_all, const char* lc_ctype, const char* lang);

// The form of the console lines for what INBREED_CONSOLE holds (or null),
// what standard output is, and whether the locale is UTF-8.
ConsoleForm console_form(const char* chosen, OutputKind output, bool locale_is_utf8);

// The form of the Japanese text that diagnostics quote (from a file, from an
// answer), for what standard error is: on a terminal or a Windows console as
// that needs it, like the console lines; to a file or a pipe in the form of
// the console lines (console), so that the two read alike, Shift-JIS when
// those go to a Windows console.
ConsoleForm diagnostics_form(ConsoleForm console, const char* chosen, OutputKind diagnostics, bool locale_is_utf8);

// Appends the Shift-JIS console bytes converted to UTF-8: ASCII as it is,
// every two-byte character of the message catalogue as its UTF-8 form (any
// other pair of bytes, which the program never writes, as it is).
void append_utf8(std::string& out, std::string_view sjis_bytes);

// The same characters in UTF-16, for a Windows console: ASCII as it is, the
// catalogue's characters as their code points, a half-width katakana byte
// as its character, anything else (never written) as U+FFFD.
void append_utf16(std::u16string& out, std::string_view sjis_bytes);

// UTF-8 text in UTF-16 (a diagnostic for a Windows console); false, with out
// as it was, when the text is no valid UTF-8.
bool append_utf16_of_utf8(std::u16string& out, std::string_view utf8);

}  // namespace inb
