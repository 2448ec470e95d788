#pragma once
// The exact reference for Fw.d: the float's value expanded into all of its
// decimal digits with a small big integer, then rounded on the digit string.
// format_real takes this path for values its integer arithmetic does not
// cover (|v| of 2^40 and more, more than nine decimals); the tests hold the
// fast path against it.
#include <string>

namespace inb {

void format_real_exact(std::string& out, float value, int width, int decimals);

}  // namespace inb
