#include "support/records/layout.hpp"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstring>
#include <stdexcept>

#include "support/records/layout_exact.hpp"

namespace inb {

namespace {

constexpr std::uint64_t pow10_table[20] = {
    1ULL,
    10ULL,
    100ULL,
    1000ULL,
    10000ULL,
    100000ULL,
    1000000ULL,
    10000000ULL,
    100000000ULL,
    1000000000ULL,
    10000000000ULL,
    100000000000ULL,
    1000000000000ULL,
    10000000000000ULL,
    100000000000000ULL,
    1000000000000000ULL,
    10000000000000000ULL,
    100000000000000000ULL,
    1000000000000000000ULL,
    10000000000000000000ULL,
};

// ---------------------------------------------------------------------------
// Notation

// Numbers in a notation are small; anything longer is a mistake.
constexpr int notation_number_limit = 1'000'000;

[[noreturn]] void malformed(std::string_view notation, std::string_view why) {
  throw std::invalid_argument("layout \"" + std::string(notation) + "\": " + std::string(why));
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Reads an unsigned number at pos; -1 when there is no digit there.
int read_number(std::string_view notation, std::size_t& pos) {
  if (pos >= notation.size() || !is_digit(notation[pos])) return -1;
  int value = 0;
  while (pos < notation.size() && is_digit(notation[pos])) {
    value = value * 10 + (notation[pos] - '0');
    if (value > notation_number_limit) malformed(notation, "number too large");
    ++pos;
  }
  return value;
}

// ---------------------------------------------------------------------------
// Digits, written backwards from the end of a buffer

constexpr char digit_pairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// The eight digits of x < 10^8, leading zeros included, at p.
inline void put_eight(char* p, std::uint32_t x) {
  const std::uint32_t high = x / 10000, low = x % 10000;
  std::memcpy(p, digit_pairs + 2 * (high / 100), 2);
  std::memcpy(p + 2, digit_pairs + 2 * (high % 100), 2);
  std::memcpy(p + 4, digit_pairs + 2 * (low / 100), 2);
  std::memcpy(p + 6, digit_pairs + 2 * (low % 100), 2);
}

// The decimal digits of x, ending just before end; returns where they begin.
// Splitting into blocks of eight keeps the divisions independent.
inline char* put_decimal(char* end, std::uint64_t x) {
  char* p = end;
  while (x >= 100000000) {
    const std::uint64_t high = x / 100000000;
    p -= 8;
    put_eight(p, static_cast<std::uint32_t>(x - high * 100000000));
    x = high;
  }
  auto small = static_cast<std::uint32_t>(x);
  while (small >= 100) {
    p -= 2;
    std::memcpy(p, digit_pairs + 2 * (small % 100), 2);
    small /= 100;
  }
  if (small >= 10) {
    p -= 2;
    std::memcpy(p, digit_pairs + 2 * small, 2);
  } else {
    *--p = static_cast<char>('0' + small);
  }
  return p;
}

// Exactly count digits of x (x < 10^count), leading zeros included.
inline char* put_fixed_digits(char* end, std::uint64_t x, int count) {
  char* p = end;
  for (; count >= 2; count -= 2) {
    p -= 2;
    std::memcpy(p, digit_pairs + 2 * (x % 100), 2);
    x /= 100;
  }
  if (count == 1) *--p = static_cast<char>('0' + x % 10);
  return p;
}

// x / 10^k for k of 0 to 9, with constant divisors.
inline std::uint64_t divide_by_pow10(std::uint64_t x, int k) {
  switch (k) {
    case 0: return x;
    case 1: return x / 10;
    case 2: return x / 100;
    case 3: return x / 1000;
    case 4: return x / 10000;
    case 5: return x / 100000;
    case 6: return x / 1000000;
    case 7: return x / 10000000;
    case 8: return x / 100000000;
    default: return x / 1000000000;
  }
}

// ---------------------------------------------------------------------------
// Fields

void put_asterisks(std::string& out, int width) { out.append(static_cast<std::size_t>(width), '*'); }

// Right-aligns text in width columns, or fills them with asterisks.
void put_right(std::string& out, std::string_view text, int width) {
  const auto w = static_cast<std::size_t>(width);
  if (text.size() > w) {
    put_asterisks(out, width);
    return;
  }
  out.append(w - text.size(), ' ');
  out.append(text);
}

// NaN and the infinities, which the computation never yields.
void put_not_finite(std::string& out, bool negative, bool nan, int width) {
  if (width <= 0) return;
  if (nan) {
    put_right(out, "NaN", width);
  } else if (width >= (negative ? 9 : 8)) {
    put_right(out, negative ? "-Infinity" : "Infinity", width);
  } else {
    put_right(out, negative ? "-Inf" : "Inf", width);
  }
}

// The length of an Fw.d field with integer_digits digits before the point
// (none: a single 0, left out when the field has no room for it), or -1 when
// the value does not fit; leading_zero tells whether that 0 is written.
int real_field_length(bool negative, int integer_digits, int width, int decimals, bool& leading_zero) {
  leading_zero = integer_digits == 0;
  int length = (negative ? 1 : 0) + (leading_zero ? 1 : integer_digits) + 1 + decimals;
  if (leading_zero && length > width) {
    leading_zero = false;
    --length;
  }
  return length > width ? -1 : length;
}

// Writes the Fw.d field of the rounded value  n * 10^(zeros - decimals),
// where digits are the decimal digits of n (empty when n is 0) and the
// rounding left `zeros` digit positions after them, each written as 0.
void put_real_field(std::string& out, bool negative, std::string_view digits, int zeros, int width,
                    int decimals) {
  if (width <= 0) return;
  const int total = digits.empty() ? 0 : static_cast<int>(digits.size()) + zeros;
  const int integer_digits = total > decimals ? total - decimals : 0;
  bool leading_zero;
  const int length = real_field_length(negative, integer_digits, width, decimals, leading_zero);
  if (length < 0) {
    put_asterisks(out, width);
    return;
  }
  const std::size_t start = out.size();
  out.resize(start + static_cast<std::size_t>(width));
  char* p = out.data() + start;
  const int pad = width - length;
  std::memset(p, ' ', static_cast<std::size_t>(pad));
  p += pad;
  if (negative) *p++ = '-';
  const int ndigits = static_cast<int>(digits.size());
  auto digit = [&](int i) { return i < ndigits ? digits[static_cast<std::size_t>(i)] : '0'; };
  if (leading_zero) *p++ = '0';
  for (int i = 0; i < integer_digits; ++i) *p++ = digit(i);
  *p++ = '.';
  for (int i = total - decimals; i < total; ++i) *p++ = i < 0 ? '0' : digit(i);
}

struct FloatParts {
  bool negative;
  int biased_exponent;    // 255: NaN or infinity
  std::uint32_t mantissa; // value = mantissa * 2^exponent
  int exponent;
};

FloatParts split(float value) {
  const auto bits = std::bit_cast<std::uint32_t>(value);
  FloatParts f;
  f.negative = (bits >> 31) != 0;
  f.biased_exponent = static_cast<int>((bits >> 23) & 0xFF);
  const std::uint32_t fraction = bits & 0x7FFFFF;
  if (f.biased_exponent == 0) {
    f.mantissa = fraction;
    f.exponent = -149;
  } else {
    f.mantissa = fraction | 0x800000;
    f.exponent = f.biased_exponent - 150;
  }
  return f;
}

int decimal_digits(std::uint64_t x) {
  int n = 1;
  while (n < 20 && x >= pow10_table[n]) ++n;
  return n;
}

// q rounded up when the dropped remainder is more than half, or exactly half
// and q is odd.
std::uint64_t round_half_even(std::uint64_t q, std::uint64_t remainder, std::uint64_t half) {
  return q + ((remainder > half || (remainder == half && (q & 1) != 0)) ? 1 : 0);
}

void check_decimals(int decimals) {
  if (decimals < 0) throw std::invalid_argument("format_real: negative number of decimals");
}

// A float holds at most nine significant decimal digits worth writing.
constexpr int significant_digits = 9;

// ---------------------------------------------------------------------------
// Exact decimal expansion: a big integer in base 10^9.

constexpr std::uint32_t limb_base = 1'000'000'000;
constexpr int max_limbs = 16;  // 2^24 * 5^149 has 112 digits, 2^128 has 39

struct BigDecimal {
  std::uint32_t limb[max_limbs];  // least significant first
  int size;

  void multiply(std::uint64_t factor) {
    std::uint64_t carry = 0;
    for (int i = 0; i < size; ++i) {
      const std::uint64_t t = limb[i] * factor + carry;
      limb[i] = static_cast<std::uint32_t>(t % limb_base);
      carry = t / limb_base;
    }
    while (carry != 0) {
      limb[size++] = static_cast<std::uint32_t>(carry % limb_base);
      carry /= limb_base;
    }
  }

  // The decimal digits, most significant first, without leading zeros.
  int digits(char* text) const {
    char* p = std::to_chars(text, text + 10, limb[size - 1]).ptr;
    for (int i = size - 2; i >= 0; --i) {
      std::uint32_t v = limb[i];
      for (int k = 8; k >= 0; --k) {
        p[k] = static_cast<char>('0' + v % 10);
        v /= 10;
      }
      p += 9;
    }
    return static_cast<int>(p - text);
  }
};

}  // namespace

// ---------------------------------------------------------------------------

Layout::Layout(std::string_view notation) {
  std::size_t pos = 0;
  auto skip_blanks = [&] {
    while (pos < notation.size() && notation[pos] == ' ') ++pos;
  };
  skip_blanks();
  if (pos == notation.size()) malformed(notation, "no items");
  while (pos < notation.size()) {
    const int count = read_number(notation, pos);
    if (count == 0) malformed(notation, "count of 0");
    if (pos == notation.size()) malformed(notation, "count without an item");
    const char kind = notation[pos++];
    LayoutItem item{};
    switch (kind) {
      case 'A':
        item = {LayoutKind::text, 0, 0};
        break;
      case 'X':
        if (count < 0) malformed(notation, "X without a number of blanks");
        item = {LayoutKind::blanks, count, 0};
        break;
      case 'I': {
        const int width = read_number(notation, pos);
        if (width <= 0) malformed(notation, "I without a width");
        item = {LayoutKind::integer, width, 0};
        break;
      }
      case 'F': {
        const int width = read_number(notation, pos);
        if (width <= 0) malformed(notation, "F without a width");
        if (pos >= notation.size() || notation[pos] != '.') malformed(notation, "F without decimals");
        ++pos;
        const int decimals = read_number(notation, pos);
        if (decimals < 0) malformed(notation, "F without decimals");
        item = {LayoutKind::real, width, decimals};
        break;
      }
      default:
        malformed(notation, "unknown item");
    }
    if (pos < notation.size() && notation[pos] != ' ') malformed(notation, "items must be separated by blanks");
    const int repeat = (kind == 'X' || count < 0) ? 1 : count;
    items_.insert(items_.end(), static_cast<std::size_t>(repeat), item);
    skip_blanks();
  }
}

void format_csv(std::string& out, const Layout& layout, std::span<const WriteItem> values) {
  std::size_t next = 0;
  for (const LayoutItem& item : layout.items()) {
    if (item.kind == LayoutKind::blanks) continue;
    if (next == values.size()) return;
    if (next > 0) out.push_back(',');
    const std::size_t start = out.size();
    const WriteItem& value = values[next++];
    if (item.kind == LayoutKind::text) {
      out.append(std::get<std::string_view>(value));
      continue;
    }
    // Wide enough for every 64-bit integer and every coefficient.
    if (item.kind == LayoutKind::integer)
      format_integer(out, std::get<std::int64_t>(value), 20);
    else
      format_real(out, std::get<float>(value), std::max(item.width, 40), item.decimals);
    const std::size_t first = out.find_first_not_of(' ', start);
    if (item.kind != LayoutKind::text && first != std::string::npos) out.erase(start, first - start);
  }
}

void format_fixed(std::string& out, const Layout& layout, std::span<const WriteItem> values) {
  const std::size_t start = out.size();
  auto wrong = [&](const char* why) {
    out.resize(start);
    throw std::logic_error(why);
  };
  std::size_t next = 0;
  for (const LayoutItem& item : layout.items()) {
    if (item.kind == LayoutKind::blanks) {
      out.append(static_cast<std::size_t>(item.width), ' ');
      continue;
    }
    if (next == values.size()) return;
    const WriteItem& value = values[next++];
    switch (item.kind) {
      case LayoutKind::text:
        if (const auto* text = std::get_if<std::string_view>(&value)) {
          out.append(*text);
        } else {
          wrong("format_fixed: A item given a number");
        }
        break;
      case LayoutKind::integer:
        if (const auto* integer = std::get_if<std::int64_t>(&value)) {
          format_integer(out, *integer, item.width);
        } else {
          wrong("format_fixed: I item given something other than an integer");
        }
        break;
      case LayoutKind::real:
        if (const auto* real = std::get_if<float>(&value)) {
          format_real(out, *real, item.width, item.decimals);
        } else {
          wrong("format_fixed: F item given something other than a real");
        }
        break;
      case LayoutKind::blanks:
        break;
    }
  }
  if (next != values.size()) wrong("format_fixed: more values than data items in the layout");
}

void format_integer(std::string& out, std::int64_t value, int width) {
  if (width <= 0) return;
  const bool negative = value < 0;
  // The magnitude, INT64_MIN included.
  const std::uint64_t magnitude = negative ? std::uint64_t{0} - static_cast<std::uint64_t>(value)
                                           : static_cast<std::uint64_t>(value);
  if (width >= 20) {
    // Sign and 19 digits always fit: written in place.
    out.append(static_cast<std::size_t>(width), ' ');
    char* p = put_decimal(out.data() + out.size(), magnitude);
    if (negative) p[-1] = '-';
    return;
  }
  char text[20];
  char* const end = text + sizeof text;
  char* p = put_decimal(end, magnitude);
  if (negative) *--p = '-';
  const auto length = static_cast<int>(end - p);
  if (length > width) {
    put_asterisks(out, width);
    return;
  }
  out.append(static_cast<std::size_t>(width - length), ' ');
  out.append(p, static_cast<std::size_t>(length));
}

void format_real(std::string& out, float value, int width, int decimals) {
  check_decimals(decimals);
  if (width <= 0) return;
  const FloatParts f = split(value);
  if (f.biased_exponent == 255) {
    put_not_finite(out, f.negative, f.mantissa != 0x800000, width);
    return;
  }
  // Integer arithmetic covers up to nine decimals and |v| below 2^40.
  if (decimals > significant_digits || f.exponent >= 40) {
    format_real_exact(out, value, width, decimals);
    return;
  }
  // The value is rounded once, at the coarser of the d-th decimal and the
  // ninth significant digit: n units of 10^r.
  const std::uint64_t m = f.mantissa;
  std::uint64_t n = 0;
  int r = -decimals;
  if (m == 0) {
    // zero
  } else if (f.exponent >= 0) {
    const std::uint64_t x = m << f.exponent;  // below 2^63
    r = std::max(r, decimal_digits(x) - significant_digits);
    if (r <= 0) {
      n = x * pow10_table[-r];  // x < 10^9 here
    } else {
      const std::uint64_t unit = pow10_table[r];
      n = round_half_even(x / unit, x % unit, unit / 2);
    }
  } else {
    const int shift = -f.exponent;
    const std::uint64_t integer_part = shift < 24 ? m >> shift : 0;
    if (integer_part != 0) r = std::max(r, decimal_digits(integer_part) - significant_digits);
    // m * 10^-r < 2^54: with a shift of 55 or more it is below half a unit.
    if (shift < 55) {
      const std::uint64_t scaled = m * pow10_table[-r];
      const std::uint64_t half = std::uint64_t{1} << (shift - 1);
      n = round_half_even(scaled >> shift, scaled & ((half << 1) - 1), half);
    }
  }
  const bool negative = f.negative && n != 0;
  const int zeros = r + decimals;
  // The usual case: the digits as written, n * 10^zeros, fit in 64 bits.
  if (zeros <= 18 && n < pow10_table[19 - zeros]) {
    const std::uint64_t all = n * pow10_table[zeros];
    const std::uint64_t integer = divide_by_pow10(all, decimals);
    const int integer_digits = integer == 0 ? 0 : decimal_digits(integer);
    bool leading_zero;
    if (real_field_length(negative, integer_digits, width, decimals, leading_zero) < 0) {
      put_asterisks(out, width);
      return;
    }
    // Written in place, from the right.
    out.append(static_cast<std::size_t>(width), ' ');
    char* p = put_fixed_digits(out.data() + out.size(), all - integer * pow10_table[decimals], decimals);
    *--p = '.';
    if (integer != 0) {
      p = put_decimal(p, integer);
    } else if (leading_zero) {
      *--p = '0';
    }
    if (negative) p[-1] = '-';
    return;
  }
  char text[20];
  const int length = n == 0 ? 0 : static_cast<int>(std::to_chars(text, text + sizeof text, n).ptr - text);
  put_real_field(out, negative, std::string_view(text, static_cast<std::size_t>(length)), zeros, width, decimals);
}

void format_real_exact(std::string& out, float value, int width, int decimals) {
  check_decimals(decimals);
  if (width <= 0) return;
  const FloatParts f = split(value);
  if (f.biased_exponent == 255) {
    put_not_finite(out, f.negative, f.mantissa != 0x800000, width);
    return;
  }
  // The exact value is  digits * 10^-scale.
  char all[max_limbs * 9];
  int count = 0;
  int scale = 0;
  if (f.mantissa != 0) {
    BigDecimal big{};
    big.limb[0] = f.mantissa;
    big.size = 1;
    int e = f.exponent;
    for (; e >= 30; e -= 30) big.multiply(std::uint64_t{1} << 30);
    if (e > 0) big.multiply(std::uint64_t{1} << e);
    // m * 2^-k = m * 5^k / 10^k
    if (f.exponent < 0) {
      scale = -f.exponent;
      int k = scale;
      constexpr std::uint64_t five_13 = 1220703125;  // 5^13
      for (; k >= 13; k -= 13) big.multiply(five_13);
      std::uint64_t rest = 1;
      for (; k > 0; --k) rest *= 5;
      big.multiply(rest);
    }
    count = big.digits(all);
  }

  // all[i] stands at the decimal position count - 1 - scale - i.
  char kept[24];
  int nkept = 0;
  int r = -decimals;
  if (count > 0) {
    const int leading = count - 1 - scale;
    r = std::max(r, leading - (significant_digits - 1));
    const int keep = leading - r + 1;  // digits at positions leading .. r
    for (int i = 0; i < keep; ++i) kept[nkept++] = i < count ? all[i] : '0';
    const char dropped = keep >= 0 && keep < count ? all[keep] : '0';
    bool beyond = false;
    for (int i = std::max(keep + 1, 0); i < count; ++i) beyond = beyond || all[i] != '0';
    const bool odd = nkept > 0 && ((kept[nkept - 1] - '0') & 1) != 0;
    if (dropped > '5' || (dropped == '5' && (beyond || odd))) {
      int i = nkept - 1;
      while (i >= 0 && kept[i] == '9') kept[i--] = '0';
      if (i >= 0) {
        ++kept[i];
      } else {
        std::memmove(kept + 1, kept, static_cast<std::size_t>(nkept));
        kept[0] = '1';
        ++nkept;
      }
    }
  }
  put_real_field(out, f.negative && nkept > 0, std::string_view(kept, static_cast<std::size_t>(nkept)),
                 r + decimals, width, decimals);
}

void format_free(std::string& out, std::span<const std::int64_t> values) {
  out.push_back(' ');
  char text[20];
  bool first = true;
  for (const std::int64_t v : values) {
    if (!first) out.push_back(' ');
    first = false;
    out.append(text, std::to_chars(text, text + sizeof text, v).ptr);
  }
}

}  // namespace inb
