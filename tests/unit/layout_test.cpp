// Fixed-layout and free-form lines, byte for byte.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "support/records/layout.hpp"
#include "support/records/layout_exact.hpp"

namespace {

using inb::Layout;
using inb::WriteItem;

// Checks, byte for byte, the text that the inb formatters append to a string. Tables of
// handwritten answers cover integer and real fields, whole lines built from a layout, free-form
// lines and the parsing of layout notation. A fixture then runs the two real formatters against
// each other over large sets of floats; both are also held to the same table of answers, so their
// agreement means more than sharing an error. The table tests that format start from a non-empty
// string, because the formatters must add to a line and not replace it.
std::string blanks(int n) { return std::string(static_cast<std::size_t>(n), ' '); }
// As in blanks, n must not be negative: the cast would turn it into a huge size and the string
// constructor would throw. A text longer than w therefore cannot be passed to right.
std::string stars(int n) { return std::string(static_cast<std::size_t>(n), '*'); }
// Right-aligned in w columns.
std::string right(std::string_view text, int w) { return blanks(w - static_cast<int>(text.size())) + std::string(text); }

// Starts from an empty string, so the result is the bare field and compares directly with a table
// entry.
std::string real_exact(float v, int w, int d) {
  std::string out;
  inb::format_real_exact(out, v, w, d);
  return out;
}

// Its magnitude is one more than int64_max, so negating it in 64 signed bits overflows; the cases
// that use it cover that edge.
constexpr std::int64_t int64_min = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t int64_max = std::numeric_limits<std::int64_t>::max();

// The sign takes a column like a digit, and a number that does not fit fills its whole field with
// asterisks. So -12345 needs six columns: I6 prints it and I5 gives five asterisks.
TEST(FormatInteger, Fields) {
  struct Case {
    std::int64_t value;
    int width;
    std::string expected;
  };
  const Case cases[] = {
      {0, 5, "    0"},
      {0, 1, "0"},
      {7, 1, "7"},
      {-7, 3, " -7"},
      {-7, 2, "-7"},
      {-7, 1, "*"},
      {12345, 5, "12345"},
      {123456, 5, "*****"},
      {-12345, 6, "-12345"},
      {-12345, 5, "*****"},
      {1234567890, 10, "1234567890"},
      {12345678901, 10, stars(10)},  // a 64-bit count in I10
      {-123456789, 10, "-123456789"},
      {-1234567890, 10, stars(10)},
      {1234567890123456789, 18, stars(18)},  // 19 digits in I18
      {1234567890123456789, 20, " 1234567890123456789"},
      {int64_max, 19, "9223372036854775807"},
      {int64_max, 18, stars(18)},
      {int64_min, 22, "  -9223372036854775808"},
      {int64_min, 20, "-9223372036854775808"},
      {int64_min, 19, stars(19)},
  };
  for (const Case& c : cases) {
    // The marker shows that earlier text survives and that the padding begins right after it.
    std::string out = "<";
    inb::format_integer(out, c.value, c.width);
    EXPECT_EQ(out, "<" + c.expected) << c.value << " I" << c.width;
  }
}

// Each row is checked on both real formatters, so a new row must hold for the two of them.
TEST(FormatReal, Fields) {
  struct Case {
    float value;
    int width, decimals;
    std::string expected;
  };
  // Infinity is written in full from eight columns, nine with a minus, and as Inf from three, four
  // with a minus; below that come asterisks. In seven columns the short form is still
  // right-aligned, hence four blanks before Inf.
  const float inf = std::numeric_limits<float>::infinity();
  // Width counts sign, point and decimals. 1e13 has 13 integer digits, and with the point and six
  // decimals it fills exactly 20 columns; 1e14 needs 21 and becomes asterisks. With no decimals
  // the point stays, so 2.5 in F6.0 is the tie that goes to the even "2.".
  const Case cases[] = {
      // F20.6 as in the result files
      {0.0f, 20, 6, blanks(12) + "0.000000"},
      {-0.0f, 20, 6, blanks(12) + "0.000000"},
      {0.25f, 20, 6, right("0.250000", 20)},
      {1.0f, 20, 6, right("1.000000", 20)},
      {0.125f, 20, 6, right("0.125000", 20)},
      {1.0f / 128, 20, 6, right("0.007812", 20)},  // halfway, 2 is even
      {3.0f / 128, 20, 6, right("0.023438", 20)},  // halfway, up to the even 8
      {5.0f / 128, 20, 6, right("0.039062", 20)},
      {7.0f / 128, 20, 6, right("0.054688", 20)},
      {0.1f, 20, 6, right("0.100000", 20)},
      {-0.25f, 20, 6, right("-0.250000", 20)},
      {-3.0f / 128, 20, 6, right("-0.023438", 20)},
      {-0.0000001f, 20, 6, right("0.000000", 20)},  // rounds to zero: no sign
      {-0.0000005f, 20, 6, right("0.000000", 20)},  // stored just below half a unit
      {-0.0000006f, 20, 6, right("-0.000001", 20)},
      {1e-45f, 20, 6, right("0.000000", 20)},  // smallest subnormal
      {-1e-45f, 20, 6, right("0.000000", 20)},
      {0.9999996f, 20, 6, right("1.000000", 20)},  // carry into the integer part
      {7.9999995f, 20, 6, right("8.000000", 20)},
      {1.0f / 3, 20, 6, right("0.333333", 20)},
      {2.0f / 3, 20, 6, right("0.666667", 20)},
      // nine significant digits, rounded once from the exact value
      {1234.568f, 20, 6, right("1234.567990", 20)},  // 1234.5679931640625
      {-1234.568f, 20, 6, right("-1234.567990", 20)},
      {1000.015625f, 20, 6, right("1000.015620", 20)},  // halfway at the ninth digit, even kept
      {1000.046875f, 20, 6, right("1000.046880", 20)},  // halfway, up to even
      {99999.9921875f, 20, 6, right("99999.992200", 20)},
      {999999.9375f, 20, 6, right("999999.938000", 20)},  // halfway, up to even
      {8388607.5f, 20, 6, right("8388607.500000", 20)},
      {123456789.0f, 20, 6, right("123456792.000000", 20)},
      {1234567890.0f, 20, 6, right("1234567940.000000", 20)},  // 1234567936
      {1e12f, 20, 6, right("999999996000.000000", 20)},        // 999999995904
      {1e13f, 20, 6, "9999999830000.000000"},  // 9999999827968, all 20 columns
      {1e14f, 20, 6, stars(20)},
      {3.4028235e38f, 20, 6, stars(20)},
      {3.4028235e38f, 50, 6, right("340282347000000000000000000000000000000.000000", 50)},
      {-3.4028235e38f, 47, 6, "-340282347000000000000000000000000000000.000000"},
      // narrow fields: the integer 0 goes first, then asterisks
      {0.5f, 8, 6, "0.500000"},
      {0.5f, 7, 6, ".500000"},
      {-0.5f, 9, 6, "-0.500000"},
      {-0.5f, 8, 6, "-.500000"},
      {-0.5f, 7, 6, stars(7)},
      {1.0f, 7, 6, stars(7)},
      {-1.0f, 9, 6, "-1.000000"},
      {-1.0f, 8, 6, stars(8)},
      {0.9999996f, 8, 6, "1.000000"},  // the field is decided after rounding
      {0.9999996f, 7, 6, stars(7)},
      {0.0f, 7, 6, ".000000"},
      // other widths and decimals
      {0.25f, 5, 1, "  0.2"},
      {0.35f, 5, 1, "  0.3"},  // 0.3499999940395355
      {2.5f, 6, 0, "    2."},
      {3.5f, 6, 0, "    4."},
      {0.5f, 3, 0, " 0."},
      {-0.5f, 3, 0, " 0."},
      {-1.5f, 3, 0, "-2."},
      {123.456f, 12, 3, "     123.456"},
      {0.1f, 25, 9, right("0.100000001", 25)},
      {0.1f, 25, 12, right("0.100000001000", 25)},  // nine digits, then zeros
      {1e-10f, 25, 20, right("0.00000000010000000100", 25)},  // 1.00000001335e-10
      // not finite
      {std::numeric_limits<float>::quiet_NaN(), 20, 6, right("NaN", 20)},
      {std::numeric_limits<float>::quiet_NaN(), 3, 1, "NaN"},
      {std::numeric_limits<float>::quiet_NaN(), 2, 1, "**"},
      {inf, 20, 6, right("Infinity", 20)},
      {inf, 8, 1, "Infinity"},
      {inf, 7, 1, "    Inf"},
      {inf, 3, 1, "Inf"},
      {inf, 2, 1, "**"},
      {-inf, 20, 6, right("-Infinity", 20)},
      {-inf, 9, 1, "-Infinity"},
      {-inf, 8, 1, "    -Inf"},
      {-inf, 4, 1, "-Inf"},
      {-inf, 3, 1, "***"},
  };
  for (const Case& c : cases) {
    std::string out = "<";
    inb::format_real(out, c.value, c.width, c.decimals);
    EXPECT_EQ(out, "<" + c.expected) << c.value << " F" << c.width << "." << c.decimals;
    // This ties the exact formatter to known answers, which lets RealPaths use it as the
    // reference.
    EXPECT_EQ(real_exact(c.value, c.width, c.decimals), c.expected) << "exact path, " << c.value;
  }
}

TEST(FormatFixed, Lines) {
  struct Case {
    const char* notation;
    // The text values are views of string literals, which live as long as the program, so storing
    // them in the table leaves none dangling.
    std::vector<WriteItem> values;
    std::string expected;
  };
  using I = std::int64_t;
  // In "2F6.2 2A" the value -0.125 is a tie at the second decimal and goes to the even -0.12, with
  // one blank in front to fill six columns.
  const Case cases[] = {
      {"A", {std::string_view("text  ")}, "text  "},
      {"A A", {std::string_view("ab"), std::string_view("cd ")}, "abcd "},
      {"3X A A", {std::string_view("x"), std::string_view("y")}, "   xy"},
      {"A I10", {std::string_view("n=")}, "n="},  // stops before I10
      {"A I10", {std::string_view("n="), I{42}}, "n=        42"},
      {"A I10 A A", {std::string_view("("), I{5}}, "(         5"},
      {"A I18 A", {std::string_view("["), I{1234567890123456789}, std::string_view("]")}, "[" + stars(18) + "]"},
      {"3X A", {}, "   "},  // blanks before the first data item still written
      {"A 2X A", {std::string_view("a")}, "a  "},
      {"I20 I20 I20 F20.6",
       {I{12}, I{3}, I{5}, 0.125f},
       right("12", 20) + right("3", 20) + right("5", 20) + right("0.125000", 20)},
      {"I20 I20 20X F20.6", {I{1}, I{-2}, 0.5f}, right("1", 20) + right("-2", 20) + blanks(20) + right("0.500000", 20)},
      {"I20 I20 20X F20.6", {I{1}, I{2}}, right("1", 20) + right("2", 20) + blanks(20)},
      {"3I5", {I{1}, I{2}, I{3}}, "    1    2    3"},
      {"2F6.2 2A", {1.5f, -0.125f, std::string_view("a"), std::string_view("b")}, "  1.50 -0.12ab"},
      {"A A A A A A 2X A",
       {std::string_view("09"), std::string_view("h"), std::string_view("05"), std::string_view("m"),
        std::string_view("07.250"), std::string_view("s"), std::string_view("phase")},
       "09h05m07.250s  phase"},
  };
  for (const Case& c : cases) {
    std::string out = "kept|";
    inb::format_fixed(out, Layout(c.notation), c.values);
    EXPECT_EQ(out, "kept|" + c.expected) << c.notation;
  }
}

// A value of the wrong type, or one value too many, must throw and leave no partial line behind.
TEST(FormatFixed, ProgrammingErrorsLeaveTheLineAsItWas) {
  using I = std::int64_t;
  struct Case {
    const char* notation;
    std::vector<WriteItem> values;
  };
  // The first value fits its item in each row and the error comes later, so a formatter that wrote
  // as it went would leave text behind and fail the check on the line.
  const Case cases[] = {
      {"A I10", {std::string_view("a"), std::string_view("b")}},
      {"A I10", {std::string_view("a"), 1.0f}},
      {"I10 A", {I{1}, I{2}}},
      {"A F20.6", {std::string_view("a"), I{1}}},
      {"A", {std::string_view("a"), std::string_view("b")}},  // never restarted
      {"I20 I20 20X F20.6", {I{1}, I{2}, 0.5f, I{4}}},
  };
  for (const Case& c : cases) {
    std::string out = "kept";
    // Layout reports bad notation with std::invalid_argument, which is itself a std::logic_error.
    // A notation added here must therefore be valid, or the row passes without reaching
    // format_fixed.
    EXPECT_THROW(inb::format_fixed(out, Layout(c.notation), c.values), std::logic_error) << c.notation;
    EXPECT_EQ(out, "kept") << c.notation;
  }
}

// A number before I, F or A repeats the item, while before X it is the width: "3I20" becomes three
// items, "20X" a single one of width 20.
TEST(LayoutNotation, ItemsAndRepeats) {
  using K = inb::LayoutKind;
  struct Case {
    const char* notation;
    std::vector<inb::LayoutItem> items;
  };
  const Case cases[] = {
      {"I20 I20 20X F20.6", {{K::integer, 20, 0}, {K::integer, 20, 0}, {K::blanks, 20, 0}, {K::real, 20, 6}}},
      {"3I20", {{K::integer, 20, 0}, {K::integer, 20, 0}, {K::integer, 20, 0}}},
      {" 2A  1X F8.0 ", {{K::text, 0, 0}, {K::text, 0, 0}, {K::blanks, 1, 0}, {K::real, 8, 0}}},
      {"2F10.3", {{K::real, 10, 3}, {K::real, 10, 3}}},
  };
  for (const Case& c : cases) {
    const Layout layout(c.notation);
    // Stops the test on a mismatch, since the loop below would otherwise index past the end of the
    // shorter list.
    ASSERT_EQ(layout.items().size(), c.items.size()) << c.notation;
    for (std::size_t i = 0; i < c.items.size(); ++i) {
      EXPECT_EQ(layout.items()[i].kind, c.items[i].kind) << c.notation << " item " << i;
      EXPECT_EQ(layout.items()[i].width, c.items[i].width) << c.notation << " item " << i;
      // For the other kinds the 0 in the table is only a filler and is not compared.
      if (c.items[i].kind == K::real) {
        EXPECT_EQ(layout.items()[i].decimals, c.items[i].decimals) << c.notation;
      }
    }
  }
  // Covers missing or zero widths and counts, a missing blank between items, lower case, a sign, a
  // count too large for 32 bits and a blank between count and letter. The last entry is wrong only
  // in its third item, so a valid beginning must not be enough.
  for (const char* bad : {"", "  ", "I", "I0", "F10", "F10.", "F.3", "X", "0X", "0A", "3", "I10A", "A,I10", "a",
                          "I-5", "F10.3.2", "99999999999I5", "2 X", "A I10 Q"}) {
    // The braces matter: Layout(bad) as a statement would declare a new variable called bad
    // instead of parsing the text.
    EXPECT_THROW(Layout{bad}, std::invalid_argument) << '"' << bad << '"';
  }
}

// One blank goes before each number and there is no padding. An empty list still gives one blank,
// not an empty addition.
TEST(FormatFree, Lines) {
  struct Case {
    std::vector<std::int64_t> values;
    std::string expected;
  };
  const Case cases[] = {
      {{}, " "},
      {{0}, " 0"},
      {{1, -2, 30}, " 1 -2 30"},
      {{int64_min, int64_max}, " -9223372036854775808 9223372036854775807"},
  };
  for (const Case& c : cases) {
    std::string out = "kept";
    inb::format_free(out, c.values);
    EXPECT_EQ(out, "kept" + c.expected);
  }
}

// The integer fast path of Fw.d against the exact decimal expansion.
class RealPaths : public ::testing::Test {
 protected:
  void check(float v, int w, int d) {
    fast_.clear();
    exact_.clear();
    inb::format_real(fast_, v, w, d);
    inb::format_real_exact(exact_, v, w, d);
    // The counter moves only on a mismatch, because && skips it when the texts agree. After ten
    // reports the rest stay silent, so a broken path does not flood the log; the test has failed
    // by then anyway.
    if (fast_ != exact_ && ++failures_ <= 10) {
      // The bit pattern identifies the float exactly, which a rounded decimal print would not.
      ADD_FAILURE() << "bits 0x" << std::hex << std::bit_cast<std::uint32_t>(v) << std::dec << " F" << w << "." << d
                    << ": fast \"" << fast_ << "\" exact \"" << exact_ << "\"";
    }
  }
  // Kept as members so their storage is reused over the many calls; check clears them first
  // because the formatters append.
  std::string fast_, exact_;
  // The fixture is built anew for each test, so the ten reports count per test.
  int failures_ = 0;
  std::mt19937_64 random_{20240601};
};

TEST_F(RealPaths, RandomFloatsAgree) {
  // Exponent fields 100 .. 199: from about 1e-8, where F20.6 shows only
  // zeros, to 2^73, far beyond where it turns to asterisks.
  std::uniform_int_distribution<std::uint32_t> mantissa(0, 0x7FFFFF), exponent(100, 199), sign(0, 1);
  for (int i = 0; i < 600'000; ++i) {
    // Builds the float from its three bit fields: sign 1, exponent 127 and mantissa 0 give -1.0.
    const std::uint32_t bits = sign(random_) << 31 | exponent(random_) << 23 | mantissa(random_);
    check(std::bit_cast<float>(bits), 20, 6);
  }
  // Any bit pattern, and other fields.
  struct Field {
    int w, d;
  };
  const Field fields[] = {{12, 3}, {14, 0}, {25, 9}, {8, 2}, {5, 1}, {30, 9}};
  for (int i = 0; i < 200'000; ++i) {
    // Keeps the low 32 bits of the draw, so NaNs, infinities and subnormals can come up too.
    const auto bits = static_cast<std::uint32_t>(random_());
    // Takes the six fields in turn, about 33,333 values for each.
    const Field f = fields[static_cast<std::size_t>(i) % std::size(fields)];
    check(std::bit_cast<float>(bits), f.w, f.d);
  }
}

TEST_F(RealPaths, HalfwayAndNearHalfwayValuesAgree) {
  // k / 2^n: odd multiples of 1/128 are exactly halfway at the 6th decimal;
  // finer ones sit next to the halfway points.
  for (int n = 7; n <= 20; ++n) {
    // For n = 7 the values run up to 1000, so ties also occur behind an integer part; for larger n
    // they stay below 1.
    const std::uint32_t limit = n == 7 ? 128 * 1000 : std::uint32_t{1} << n;
    // Only odd k: an even one reduces to a smaller denominator and, for n = 7, has at most six
    // decimals and so no tie.
    for (std::uint32_t k = 1; k < limit; k += 2) {
      // Exact, since k stays below 2^24 and scaling by a power of two does not round. k = 1 with n
      // = 7 gives 0.0078125, midway between 0.007812 and 0.007813.
      const float v = std::ldexp(static_cast<float>(k), -n);
      check(v, 20, 6);
      // Of the odd k this takes one in four, enough to cover the sign without doubling the work.
      if ((k & 7) == 1) check(-v, 20, 6);
    }
  }
  // Halfway at the ninth significant digit: odd/64 in [1e3, 1e4), odd/32 in
  // [1e4, 1e5), odd/16 in [1e5, 1e6).
  struct Range {
    int n;
    double low, high;
  };
  for (const Range r : {Range{6, 1e3, 1e4}, Range{5, 1e4, 1e5}, Range{4, 1e5, 1e6}}) {
    // Draws half the numerator, and 2 * x + 1 makes it odd. For n = 6 the draw runs from 32000 to
    // 319999, so the numerators are 64001 to 639999 and the values 1000.015625 to 9999.984375; the
    // -1 keeps the top one below the upper bound.
    std::uniform_int_distribution<std::uint32_t> odd(static_cast<std::uint32_t>(std::ldexp(r.low, r.n) / 2),
                                                     static_cast<std::uint32_t>(std::ldexp(r.high, r.n) / 2) - 1);
    // The largest numerators stay below 16,000,000, under 2^24, so the conversion to float keeps
    // each tie exact.
    for (int i = 0; i < 100'000; ++i) check(std::ldexp(static_cast<float>(2 * odd(random_) + 1), -r.n), 20, 6);
  }
}

}  // namespace
