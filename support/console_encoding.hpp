#pragma once
// The console for UTF-8 terminals, by choice only: with INBREED_CONSOLE=utf-8
// (any letter case) every console line is written in UTF-8 instead of
// Shift-JIS, the same texts, layouts and CR LF line ends.  Console input and
// the result files are not affected.
#include <string>
#include <string_view>

namespace inb {

// The name of the environment variable, and whether its value asks for UTF-8.
inline constexpr const char* console_variable = "INBREED_CONSOLE";
bool utf8_console_requested(const char* value);

// Appends the Shift-JIS console bytes converted to UTF-8: ASCII as it is,
// every two-byte character of the message catalogue as its UTF-8 form (any
// other pair of bytes, which the program never writes, as it is).
void append_utf8(std::string& out, std::string_view sjis_bytes);

}  // namespace inb
