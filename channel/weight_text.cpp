// The weight text: the float's exact value rounded to two decimals, half to
// even. A float widens to a double exactly, and the standard library's fixed
// formatting rounds that exact value correctly, in time that does not grow
// with the exponent.

#include <charconv>

#include "channel/json.hpp"

namespace channel {

std::size_t writeWeightText(float weight, char* out) {
  const std::to_chars_result written =
      std::to_chars(out, out + maxWeightTextBytes, static_cast<double>(weight), std::chars_format::fixed, 2);
  return static_cast<std::size_t>(written.ptr - out);
}

std::string weightText(float weight) {
  char text[maxWeightTextBytes];
  return std::string(text, writeWeightText(weight, text));
}

}  // namespace channel
