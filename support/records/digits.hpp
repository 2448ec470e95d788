#pragma once
// Plain integers, the common case of every number the program reads: an
// optional sign and 1 to 19 ASCII digits, within the range of the item read.
// The free-form reader takes such a value on the spot and the loading pass
// takes whole files of them; everything else (stray characters, quotes,
// repeat counts, values out of range, more digits) goes to the free-form
// reader's byte-by-byte path, which alone knows how such values read.
//
// Digits are taken eight bytes at a time: a byte is a digit or not by a few
// operations on the whole word, and eight digit values are combined into
// their number by three multiplications.
#include <bit>
#include <cstdint>
#include <cstring>

namespace inb {

// The largest magnitude an integer item of this width (32 or 64 bits) takes
// with this sign.
constexpr std::uint64_t largest_magnitude(int bits, bool negative) {
  constexpr std::uint64_t top = std::uint64_t{1} << 63;
  return bits == 32 ? (negative ? std::uint64_t{1} << 31 : (std::uint64_t{1} << 31) - 1)
                    : (negative ? top : top - 1);
}

// True for the bytes that end an undelimited value: a blank, a tab, a comma,
// a slash and the line ends CR and LF.  c is a char or a byte value 0 to 255.
constexpr bool ends_value(int c) {
  constexpr std::uint64_t enders = std::uint64_t{1} << ' ' | std::uint64_t{1} << '\t' | std::uint64_t{1} << ',' |
                                   std::uint64_t{1} << '/' | std::uint64_t{1} << '\r' | std::uint64_t{1} << '\n';
  const unsigned u = static_cast<unsigned char>(c);
  return u < 64 && (enders >> u & 1) != 0;
}

namespace digit_words {

// Eight bytes from p as one word, the first byte lowest.
inline std::uint64_t load8(const char* p) {
  std::uint64_t w = 0;
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(&w, p, 8);
  } else {
    for (int i = 0; i < 8; ++i) w |= std::uint64_t{static_cast<unsigned char>(p[i])} << (8 * i);
  }
  return w;
}

// The bytes of w that are not ASCII digits, each marked by its top bit.
inline std::uint64_t non_digits(std::uint64_t w) {
  constexpr std::uint64_t ones = 0x0101010101010101u;
  const std::uint64_t low = w & (0x7f * ones);                   // no carry between bytes below
  const std::uint64_t at_least_0 = low + (0x80 - '0') * ones;   // top bit: byte >= '0'
  const std::uint64_t above_9 = low + (0x80 - '9' - 1) * ones;  // top bit: byte > '9'
  return (~at_least_0 | above_9 | w) & (0x80 * ones);
}

// How many of the bytes of w, from the first on, are digits (0 to 8).  The
// marks of non_digits moved to the low bit of each byte, with one more at bit
// 63 so that the count needs no branch for a word of eight digits.
inline unsigned leading_digit_count(std::uint64_t w) {
  return (static_cast<unsigned>(std::countr_zero((non_digits(w) >> 7) | (std::uint64_t{1} << 63))) + 1) >> 3;
}

// The number written by the eight digit values (0 to 9) of w, the first byte
// the most significant digit: pairs, then fours, then all eight.
inline std::uint64_t eight_digits(std::uint64_t w) {
  w = w * 10 + (w >> 8);  // pairs of digits
  return (((w & 0x000000ff000000ffu) * (100 + (std::uint64_t{1000000} << 32))) +
          (((w >> 16) & 0x000000ff000000ffu) * (1 + (std::uint64_t{10000} << 32)))) >>
         32;
}

constexpr std::uint64_t ascii_zeros = 0x3030303030303030u;  // '0' in every byte
constexpr std::uint64_t powers_of_ten[9] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000};

// The first n (0 to 8) digit bytes of w as a number.
inline std::uint64_t leading_digits(std::uint64_t w, unsigned n) {
  const unsigned shift = 4 * (8 - n);  // two shifts: n = 0 shifts all out
  return eight_digits(((w - ascii_zeros) << shift) << shift);
}

}  // namespace digit_words

// A plain integer at p (p < end): an optional sign and 1 to 19 digits, ended
// by a byte that ends a value (ends_value) or by end, and within the range of
// a `bits`-bit item (32 or 64).  Returns the byte after its digits (end when
// they run up to end) with the value in out, or nullptr when what stands at
// p is not such an integer (out is then of no value).  Only bytes before end
// are read.  With 24 bytes after the sign the digits are taken as three
// words, without a branch on their number; nearer end, one byte at a time.
inline const char* plain_integer(const char* p, const char* end, int bits, std::int64_t& out) {
  using namespace digit_words;
  const bool negative = *p == '-';
  const char* digits = p + (negative || *p == '+');
  std::uint64_t m = 0;
  const char* after;
  if (end - digits >= 24) {
    const std::uint64_t w1 = load8(digits), w2 = load8(digits + 8), w3 = load8(digits + 16);
    const unsigned c1 = leading_digit_count(w1), c2 = leading_digit_count(w2), c3 = leading_digit_count(w3);
    const unsigned full1 = 0u - (c1 >> 3);
    const unsigned n2 = full1 & c2;
    const unsigned n3 = full1 & (0u - (c2 >> 3)) & c3;
    const unsigned count = c1 + n2 + n3;
    if (count - 1 >= 19) return nullptr;  // no digit, or more than 19
    m = (leading_digits(w1, c1) * powers_of_ten[n2] + leading_digits(w2, n2)) * powers_of_ten[n3] +
        leading_digits(w3, n3);
    after = digits + count;
  } else {
    const char* stop = end - digits > 19 ? digits + 19 : end;
    after = digits;
    while (after < stop) {
      const unsigned d = static_cast<unsigned char>(*after) - unsigned{'0'};
      if (d > 9) break;
      m = m * 10 + d;  // 19 digits fit in 64 unsigned bits
      ++after;
    }
    if (after == digits) return nullptr;
  }
  if ((after != end && !ends_value(*after)) || m > largest_magnitude(bits, negative)) return nullptr;
  out = negative ? static_cast<std::int64_t>(0 - m) : static_cast<std::int64_t>(m);
  return after;
}

}  // namespace inb
