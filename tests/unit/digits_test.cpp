// The plain-integer parser that the free-form reader and the loading pass
// share, against a byte-by-byte reading of the same rule: an optional sign,
// 1 to 19 digits, then a blank, tab, comma, slash, CR, LF or the end of the
// bytes, and a value in the item's range.  Each input is given in a buffer
// of exactly its size, so that a sanitizer build catches a read past its end.
#include <gtest/gtest.h>

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "support/records/digits.hpp"

namespace {

struct Reading {
  std::int64_t value;
  std::size_t length;  // bytes of sign and digits
};

std::optional<Reading> reference(std::string_view s, int bits) {
  std::size_t i = 0;
  bool negative = false;
  if (s[0] == '+' || s[0] == '-') {
    negative = s[0] == '-';
    i = 1;
  }
  std::size_t j = i;
  while (j < s.size() && s[j] >= '0' && s[j] <= '9') ++j;
  if (j == i || j - i > 19) return std::nullopt;
  if (j < s.size() && std::string_view(" \t,/\r\n").find(s[j]) == std::string_view::npos) return std::nullopt;
  std::string number = negative ? "-" : "";
  number += s.substr(i, j - i);
  const char* first = number.data();
  const char* last = number.data() + number.size();
  std::int64_t value = 0;
  if (bits == 32) {
    std::int32_t narrow = 0;
    if (std::from_chars(first, last, narrow).ec != std::errc()) return std::nullopt;
    value = narrow;
  } else if (std::from_chars(first, last, value).ec != std::errc()) {
    return std::nullopt;
  }
  return Reading{value, j};
}

std::string shown(const std::string& s) {
  std::string out;
  for (const char c : s) {
    const auto u = static_cast<unsigned char>(c);
    if (u >= 0x20 && u < 0x7f) {
      out += c;
    } else {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02x", u);
      out += hex;
    }
  }
  return out;
}

void check(const std::string& text) {
  const auto bytes = std::make_unique<char[]>(text.size());
  std::memcpy(bytes.get(), text.data(), text.size());
  for (const int bits : {32, 64}) {
    std::int64_t value = 77;
    const char* after = inb::plain_integer(bytes.get(), bytes.get() + text.size(), bits, value);
    const auto want = reference(text, bits);
    if (!want) {
      EXPECT_EQ(after, nullptr) << bits << " bits: \"" << shown(text) << '"';
    } else if (after == nullptr) {
      ADD_FAILURE() << bits << " bits: \"" << shown(text) << "\" refused";
    } else {
      EXPECT_EQ(after - bytes.get(), static_cast<std::ptrdiff_t>(want->length)) << bits << ": " << shown(text);
      EXPECT_EQ(value, want->value) << bits << " bits: \"" << shown(text) << '"';
    }
  }
}

// Prefixes of these, 1 to 25 digits long, cover every length on both paths
// (24 bytes or more after the sign, or fewer), and the values at and just
// beyond the 32- and 64-bit limits, with either sign.
const std::string patterns[] = {
    "1234567890123456789012345", "9999999999999999999999999", "0000000000000000000000001",
    "9223372036854775807000000", "9223372036854775808000000", "9223372036854775809000000",
    "2147483647000000000000000", "2147483648000000000000000", "2147483649000000000000000",
    "0000000002147483648",       "0000000009223372036",       "1000000000000000000000000",
};
const std::string far(30, '8');  // the bytes go on beyond what a value can take

TEST(PlainInteger, EveryLengthSignAndEnding) {
  const std::string endings[] = {"", " ", "\t", ",", "/", "\r", "\n", "a", "*", ".", ":", "+", "-", "7", "'", "\xff"};
  for (const std::string& pattern : patterns)
    for (std::size_t length = 1; length <= pattern.size(); ++length)
      for (const char* sign : {"", "+", "-"})
        for (const std::string& ending : endings) {
          const std::string value = sign + pattern.substr(0, length) + ending;
          check(value);
          check(value + far);
          check(value + " 5\n");
        }
}

TEST(PlainInteger, EveryByteAfterTheDigits) {
  for (const std::size_t length : {1u, 7u, 8u, 9u, 15u, 16u, 17u, 18u, 19u, 20u})
    for (const char* sign : {"", "-"})
      for (int b = 0; b < 256; ++b) {
        const std::string value = sign + patterns[0].substr(0, length) + static_cast<char>(b);
        check(value);
        check(value + far);
      }
}

TEST(PlainInteger, AStrayByteAtEveryPosition) {
  const char strays[] = {'a', '.', ':', '/', ' ', '\0', '\x80', '\xff', '+', '-', '*'};
  for (const std::string& pattern : {patterns[0], patterns[3]})
    for (std::size_t length = 1; length <= 21; ++length)
      for (const char* sign : {"", "+", "-"})
        for (std::size_t at = 0; at < length; ++at)
          for (const char stray : strays) {
            std::string digits = pattern.substr(0, length);
            digits[at] = stray;
            check(sign + digits + " ");
            check(sign + digits + " " + far);
          }
}

TEST(PlainInteger, NoDigitAtAll) {
  for (const std::string text : {"+", "-", " ", ",", "\n", "a1", "+-1", "--1", "++1", "- 1", "+/"}) {
    check(text);
    check(text + far);
  }
}

TEST(PlainInteger, BytesThatEndAValue) {
  for (int c = 0; c < 256; ++c)
    EXPECT_EQ(inb::ends_value(c), std::string_view(" \t,/\r\n").find(static_cast<char>(c)) != std::string_view::npos)
        << c;
  EXPECT_FALSE(inb::ends_value(static_cast<char>(0xac)));  // ',' with the top bit set
}

}  // namespace
