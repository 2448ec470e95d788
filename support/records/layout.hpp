#pragma once
// Fixed-layout and free-form line formatting.
//
// A layout is a list of items written left to right:
//   A      a text item at its full length in bytes, trailing blanks included
//   Iw     an integer right-aligned in w columns (w asterisks when it does not fit)
//   Fw.d   a real in fixed-point form with d decimals, right-aligned in w columns
//   nX     n blanks
//   kA, kIw, kFw.d   the item k times in a row
// Writing stops at the first data item (A, I, F) for which no value remains;
// nothing after it is written, blanks included.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace inb {

enum class LayoutKind { text, integer, real, blanks };

struct LayoutItem {
  LayoutKind kind;
  int width;     // I, F: field width; X: number of blanks; A: unused
  int decimals;  // F only
};

class Layout {
 public:
  // Parses notation such as "A I10", "3X A A", "I20 I20 20X F20.6".  A
  // malformed notation is a programming error (std::invalid_argument).
  explicit Layout(std::string_view notation);
  std::span<const LayoutItem> items() const { return items_; }

 private:
  std::vector<LayoutItem> items_;
};

// A value for a data item: text for A, an integer for I, a real for F.
using WriteItem = std::variant<std::string_view, std::int64_t, float>;

// Appends one line, without its line end, to out.  A value of the wrong kind
// for its item is a programming error (std::logic_error).
void format_fixed(std::string& out, const Layout& layout, std::span<const WriteItem> values);

// Iw: the decimal digits right-aligned in width columns, a minus sign just
// before the first digit; width asterisks when sign and digits need more.
void format_integer(std::string& out, std::int64_t value, int width);

// Fw.d: the value rounded to d decimals from its exact binary value, ties to
// the even digit; at most nine significant digits are taken from a 32-bit
// value, the digit positions after the ninth written as 0.  A minus sign when
// the value is negative and the rounded value is not zero; the integer part 0
// is left out when the field has no room for it; width asterisks when the
// result does not fit.
void format_real(std::string& out, float value, int width, int decimals);

// The same line as comma-separated values: each data item as format_fixed
// writes it without the blanks that pad it, the items separated by commas,
// blank items (nX) left out.
void format_csv(std::string& out, const Layout& layout, std::span<const WriteItem> values);

// A free-form line: one blank, then each integer in its shortest decimal form
// with one blank between items.  With no items the line is a single blank.
void format_free(std::string& out, std::span<const std::int64_t> values);

// The layouts that the program writes with.
namespace layouts {
inline const Layout A{"A"};
inline const Layout A_A{"A A"};
inline const Layout X3_A{"3X A"};
inline const Layout X3_A_A{"3X A A"};
inline const Layout A_I10{"A I10"};
inline const Layout A_I18{"A I18"};
inline const Layout A_I18_A{"A I18 A"};
inline const Layout A_I10_A_A{"A I10 A A"};
inline const Layout time_line{"A A A A A A 2X A"};
inline const Layout inbreeding_record{"I20 I20 I20 F20.6"};
inline const Layout relationship_record{"I20 I20 20X F20.6"};
inline const Layout mating_record{"I20 I20 F20.6 F20.6"};
}  // namespace layouts

}  // namespace inb
