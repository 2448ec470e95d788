// The console's forms: every console text converts back to the text as it
// reads, in UTF-8 and in UTF-16 (for a Windows console); which form a run
// takes follows INBREED_CONSOLE, what standard output is and the locale.
#include <gtest/gtest.h>

#include <string>

#include "support/console/console_encoding.hpp"
#include "support/console/messages.hpp"

namespace {

using inb::ConsoleForm;
using inb::OutputKind;

// UTF-8 decoded to UTF-16 (the catalogue's characters are all in the first plane).
std::u16string utf16_of(std::string_view utf8) {
  std::u16string out;
  for (std::size_t i = 0; i < utf8.size();) {
    const auto b = static_cast<unsigned char>(utf8[i]);
    const int extra = b >= 0xE0 ? 2 : b >= 0xC0 ? 1 : 0;
    char32_t cp = extra == 2 ? b & 0x0F : extra == 1 ? b & 0x1F : b;
    for (int k = 1; k <= extra; ++k) cp = cp << 6 | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
    out.push_back(static_cast<char16_t>(cp));
    i += extra + 1;
  }
  return out;
}

TEST(ConsoleEncoding, EveryConsoleTextConvertsBackToItsUtf8AndUtf16Form) {
  for (const inb::Message* m : inb::all_messages) {
    std::string out;
    inb::append_utf8(out, m->bytes);
    EXPECT_EQ(out, m->utf8);
    std::u16string wide;
    inb::append_utf16(wide, m->bytes);
    EXPECT_EQ(wide, utf16_of(m->utf8)) << m->utf8;
  }
  std::string line;
  inb::append_utf8(line, std::string(inb::msg::total_animals.bytes) + "        12\r\n");
  EXPECT_EQ(line, "全個体数                =        12\r\n");
  std::u16string wide;
  inb::append_utf16(wide, std::string(inb::msg::phase_end.bytes) + " 7\r\n");
  EXPECT_EQ(wide, u"近交係数の演算終了 7\r\n");
}

TEST(ConsoleEncoding, BytesOutsideTheCatalogueInUtf16) {
  // A half-width katakana byte is its character; a pair the catalogue lacks,
  // a lone lead byte at the end and a byte that is no character are U+FFFD.
  std::u16string wide;
  inb::append_utf16(wide, "\xB1" "a\x88\x9F" "b\x80\x82");
  EXPECT_EQ(wide, u"\uFF71a\uFFFDb\uFFFD\uFFFD");
}

TEST(ConsoleEncoding, Utf8DiagnosticsInUtf16) {
  // Japanese text of a file in a diagnostic, a character beyond the first
  // plane, and text that is no UTF-8 (left to be written as bytes).
  std::u16string wide = u"x";
  EXPECT_TRUE(inb::append_utf16_of_utf8(wide, "inbreed: \"個体,父,母\" é\n"));
  EXPECT_EQ(wide, u"xinbreed: \"個体,父,母\" é\n");
  wide.clear();
  EXPECT_TRUE(inb::append_utf16_of_utf8(wide, "\xF0\x9F\x90\x84"));
  EXPECT_EQ(wide, u"\U0001F404");
  for (const char* bad : {"\x8c\x8c", "\xE8\xA1", "a\xC0\xAF", "\xE8\x41\x80"}) {
    wide = u"kept";
    EXPECT_FALSE(inb::append_utf16_of_utf8(wide, bad)) << bad;
    EXPECT_EQ(wide, u"kept");
  }
}

TEST(ConsoleEncoding, InbreedConsoleChoosesUtf8OrShiftJisInAnyLetterCase) {
  const struct {
    const char* value;
    std::optional<ConsoleForm> form;
  } cases[] = {{"utf-8", ConsoleForm::utf8},     {"UTF-8", ConsoleForm::utf8},
               {"Utf-8", ConsoleForm::utf8},     {"shift_jis", ConsoleForm::shift_jis},
               {"SHIFT_JIS", ConsoleForm::shift_jis}, {nullptr, std::nullopt},
               {"", std::nullopt},               {"utf8", std::nullopt},
               {"utf-8 ", std::nullopt},         {"sjis", std::nullopt},
               {"shift-jis", std::nullopt},      {"utf-16", std::nullopt}};
  for (const auto& c : cases)
    EXPECT_EQ(inb::console_form_chosen(c.value), c.form) << (c.value ? c.value : "unset");
}

TEST(ConsoleEncoding, TheLocaleIsTheFirstOfLcAllLcCtypeAndLangThatIsSet) {
  const struct {
    const char *lc_all, *lc_ctype, *lang;
    bool utf8;
  } cases[] = {
      {nullptr, nullptr, "ja_JP.UTF-8", true},
      {nullptr, nullptr, "en_US.utf8", true},
      {nullptr, nullptr, "C.UTF-8", true},
      {nullptr, nullptr, "de_DE.UTF-8@euro", true},
      {nullptr, "UTF-8", nullptr, true},  // a character set alone, as some systems set LC_CTYPE
      {nullptr, nullptr, "ja_JP.eucJP", false},
      {nullptr, nullptr, "ja_JP.SJIS", false},
      {nullptr, nullptr, "C", false},
      {nullptr, nullptr, "POSIX", false},
      {nullptr, nullptr, nullptr, false},
      {"C", nullptr, "ja_JP.UTF-8", false},   // LC_ALL first
      {"C.UTF-8", "C", "C", true},
      {nullptr, "C", "ja_JP.UTF-8", false},   // then LC_CTYPE
      {"", "", "ja_JP.UTF-8", true},          // empty values count as unset
      {"", "ja_JP.eucJP", "ja_JP.UTF-8", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(inb::utf8_locale(c.lc_all, c.lc_ctype, c.lang), c.utf8)
        << (c.lc_all ? c.lc_all : "-") << " " << (c.lc_ctype ? c.lc_ctype : "-") << " " << (c.lang ? c.lang : "-");
}

TEST(ConsoleEncoding, TheFormFollowsTheVariableThenWhatStandardOutputIs) {
  const struct {
    const char* chosen;
    OutputKind output;
    bool utf8_locale;
    ConsoleForm form;
  } cases[] = {
      // Files and pipes get Shift-JIS, whatever the locale.
      {nullptr, OutputKind::file_or_pipe, true, ConsoleForm::shift_jis},
      {nullptr, OutputKind::file_or_pipe, false, ConsoleForm::shift_jis},
      // A terminal: UTF-8 when its locale is.
      {nullptr, OutputKind::terminal, true, ConsoleForm::utf8},
      {nullptr, OutputKind::terminal, false, ConsoleForm::shift_jis},
      // A Windows console: its Unicode interface.
      {nullptr, OutputKind::unicode_console, false, ConsoleForm::unicode_console},
      // The variable decides wherever the lines go.
      {"utf-8", OutputKind::file_or_pipe, false, ConsoleForm::utf8},
      {"utf-8", OutputKind::terminal, false, ConsoleForm::utf8},
      {"utf-8", OutputKind::unicode_console, false, ConsoleForm::utf8},
      {"shift_jis", OutputKind::terminal, true, ConsoleForm::shift_jis},
      {"Shift_JIS", OutputKind::unicode_console, false, ConsoleForm::shift_jis},
      // Any other value counts as unset.
      {"sjis", OutputKind::terminal, true, ConsoleForm::utf8},
      {"latin1", OutputKind::file_or_pipe, true, ConsoleForm::shift_jis},
      {"", OutputKind::unicode_console, false, ConsoleForm::unicode_console},
  };
  for (const auto& c : cases)
    EXPECT_EQ(inb::console_form(c.chosen, c.output, c.utf8_locale), c.form)
        << (c.chosen ? c.chosen : "unset") << " " << static_cast<int>(c.output) << " " << c.utf8_locale;
}

TEST(ConsoleEncoding, DiagnosticsFollowTheirTerminalElseTheConsoleLines) {
  const struct {
    ConsoleForm console;
    const char* chosen;
    OutputKind diagnostics;
    bool utf8_locale;
    ConsoleForm form;
  } cases[] = {
      // Standard error on a terminal or a Windows console: as it needs.
      {ConsoleForm::shift_jis, nullptr, OutputKind::terminal, true, ConsoleForm::utf8},
      {ConsoleForm::shift_jis, nullptr, OutputKind::terminal, false, ConsoleForm::shift_jis},
      {ConsoleForm::shift_jis, nullptr, OutputKind::unicode_console, false, ConsoleForm::unicode_console},
      {ConsoleForm::shift_jis, "shift_jis", OutputKind::terminal, true, ConsoleForm::shift_jis},
      {ConsoleForm::utf8, "utf-8", OutputKind::unicode_console, false, ConsoleForm::utf8},
      // To a file or a pipe: as the console lines read.
      {ConsoleForm::utf8, nullptr, OutputKind::file_or_pipe, true, ConsoleForm::utf8},
      {ConsoleForm::shift_jis, nullptr, OutputKind::file_or_pipe, true, ConsoleForm::shift_jis},
      {ConsoleForm::unicode_console, nullptr, OutputKind::file_or_pipe, false, ConsoleForm::shift_jis},
  };
  for (const auto& c : cases)
    EXPECT_EQ(inb::diagnostics_form(c.console, c.chosen, c.diagnostics, c.utf8_locale), c.form)
        << static_cast<int>(c.console) << " " << (c.chosen ? c.chosen : "unset") << " "
        << static_cast<int>(c.diagnostics) << " " << c.utf8_locale;
}

}  // namespace
