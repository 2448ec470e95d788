// The UTF-8 console: every console text converts back to the text as it
// reads; only "utf-8" in any letter case asks for it.
#include <gtest/gtest.h>

#include <string>

#include "support/console_encoding.hpp"
#include "support/messages.hpp"

namespace {

TEST(ConsoleEncoding, EveryConsoleTextConvertsBackToItsUtf8Form) {
  for (const inb::Message* m : inb::all_messages) {
    std::string out;
    inb::append_utf8(out, m->bytes);
    EXPECT_EQ(out, m->utf8);
  }
  std::string line;
  inb::append_utf8(line, std::string(inb::msg::total_animals.bytes) + "        12\r\n");
  EXPECT_EQ(line, "全個体数                =        12\r\n");
}

TEST(ConsoleEncoding, OnlyUtf8InAnyLetterCaseAsksForIt) {
  const struct {
    const char* value;
    bool utf8;
  } cases[] = {{"utf-8", true}, {"UTF-8", true}, {"Utf-8", true}, {nullptr, false}, {"", false},
               {"utf8", false},  {"utf-8 ", false}, {"sjis", false}, {"utf-16", false}};
  for (const auto& c : cases) EXPECT_EQ(inb::utf8_console_requested(c.value), c.utf8) << (c.value ? c.value : "unset");
}

}  // namespace
