// Fw.d against the standard library's own exact conversion.  std::to_chars
// rounds the exact binary value to nearest, ties to even, as the field does;
// what it does not know (the ninth-significant-digit rule, the leading 0 that
// is left out, asterisks, the sign of a value that rounds to zero) is written
// out here from the field's description, not from the writer's code.
#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <system_error>

#include "support/records/layout.hpp"

namespace {

// The Fw.d field of a finite value, by std::to_chars.
std::string field_by_to_chars(float value, int width, int decimals) {
  const double x = std::fabs(static_cast<double>(value));
  char text[400];
  std::string digits;  // the rounded magnitude with `decimals` decimals
  if (x == 0) {
    digits = "0." + std::string(static_cast<std::size_t>(decimals), '0');
  } else {
    // The position of the leading digit of the exact value (40 digits are
    // more than any float needs to settle it).
    auto [end, ec] = std::to_chars(text, text + sizeof text, x, std::chars_format::scientific, 40);
    EXPECT_EQ(ec, std::errc());
    const int leading = std::stoi(std::string(std::find(text, end, 'e') + 1, end));
    if (leading - 8 <= -decimals) {
      // Rounded at the d-th decimal.
      end = std::to_chars(text, text + sizeof text, x, std::chars_format::fixed, decimals).ptr;
      digits.assign(text, end);
    } else {
      // Rounded at the ninth significant digit; the places after it are 0.
      end = std::to_chars(text, text + sizeof text, x, std::chars_format::scientific, 8).ptr;
      const std::string s(text, end);
      std::string nine = s.substr(0, 1) + s.substr(2, 8);
      const int exponent = std::stoi(s.substr(s.find('e') + 1));
      const int unit = exponent - 8;  // the ninth digit stands for 10^unit
      if (unit >= 0) {
        digits = nine + std::string(static_cast<std::size_t>(unit), '0') + "." +
                 std::string(static_cast<std::size_t>(decimals), '0');
      } else if (-unit < 9) {
        const auto point = static_cast<std::size_t>(9 + unit);
        digits = nine.substr(0, point) + "." + nine.substr(point) +
                 std::string(static_cast<std::size_t>(decimals + unit), '0');
      } else {
        digits = "0." + std::string(static_cast<std::size_t>(-unit - 9), '0') + nine +
                 std::string(static_cast<std::size_t>(decimals + unit), '0');
      }
    }
  }
  if (decimals == 0 && digits.back() != '.') digits += '.';
  const bool zero = digits.find_first_not_of("0.") == std::string::npos;
  const bool negative = std::signbit(value) && !zero;
  std::string field = (negative ? "-" : "") + digits;
  if (static_cast<int>(field.size()) > width && digits.rfind("0.", 0) == 0) {
    field.erase(negative ? 1 : 0, 1);  // no room for the integer part 0
  }
  if (static_cast<int>(field.size()) > width) return std::string(static_cast<std::size_t>(width), '*');
  return std::string(static_cast<std::size_t>(width) - field.size(), ' ') + field;
}

std::string field_by_writer(float value, int width, int decimals) {
  std::string out;
  inb::format_real(out, value, width, decimals);
  return out;
}

#if defined(__SANITIZE_ADDRESS__)
constexpr int scale = 1;  // the instrumented build: a third of the values
#else
constexpr int scale = 3;
#endif

// Millions of values: every finite bit pattern's neighbourhood at random,
// coefficients between 0 and 1 as the result files hold, and the values
// right at and beside the ties of six decimals.
TEST(FormatRealAgainstToChars, ManyMillionsOfValues) {
  std::mt19937_64 rng(20261220);
  struct Field {
    int width, decimals;
  };
  // F24.10 takes the writer's path for more than nine decimals.
  const Field fields[] = {{20, 6}, {10, 6}, {8, 6}, {20, 0}, {12, 2}, {20, 9}, {7, 6}, {24, 10}};
  long long compared = 0;
  int shown = 0;
  auto check = [&](float v) {
    for (const Field f : fields) {
      const std::string want = field_by_to_chars(v, f.width, f.decimals);
      const std::string got = field_by_writer(v, f.width, f.decimals);
      ++compared;
      if (got != want && shown++ < 20) {
        ADD_FAILURE() << "F" << f.width << "." << f.decimals << " of " << std::hexfloat << v << ": writer '" << got
                      << "', to_chars '" << want << "'";
      }
    }
  };
  for (int i = 0; i < 100000 * scale; ++i) {
    const auto bits = static_cast<std::uint32_t>(rng());
    const float v = std::bit_cast<float>(bits);
    if (std::isfinite(v)) check(v);
  }
  std::uniform_real_distribution<float> coefficient(0.0f, 1.0f);
  for (int i = 0; i < 100000 * scale; ++i) check(coefficient(rng));
  // k / 2,000,000 lies on a tie of six decimals for odd k: the floats on
  // either side of it, and the one nearest, for k across [0, 1000).
  // Exact ties: m / 2^k has k decimals, the last a 5, so six decimals (k = 7)
  // or the ninth significant digit (m / 8 from 1,000,000 on: ten digits)
  // cut it halfway.
  for (int i = 0; i < 20000 * scale; ++i) {
    const auto m = static_cast<float>(rng() % (1u << 24));
    for (float k : {2.0f, 8.0f, 128.0f}) {
      check(m / k);
      check(-m / k);
    }
  }
  for (int i = 0; i < 50000 * scale; ++i) {
    const double tie = static_cast<double>(rng() % 2000000000) / 2000000.0;
    const float near = static_cast<float>(tie);
    check(near);
    check(std::nextafter(near, 0.0f));
    check(std::nextafter(near, 2000.0f));
    check(-near);
  }
  EXPECT_EQ(shown, 0) << "of " << compared << " fields compared";
}

}  // namespace
