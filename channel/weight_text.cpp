// The weight text: the float's exact value rounded to two decimals, half to
// even. Worked in integers, so no shortest form or double rounding slips in.

#include <bit>
#include <cstdint>
#include <string>

#include "channel/json.hpp"

namespace channel {

namespace {

// Decimal digits of mantissa * 2^shift, most significant first. Floats reach
// 2^128, past every built-in integer, so the doubling is done on digits.
std::string integerText(std::uint32_t mantissa, int shift) {
  std::string digits = std::to_string(mantissa);
  for (int k = 0; k < shift; ++k) {
    int carry = 0;
    for (auto it = digits.rbegin(); it != digits.rend(); ++it) {
      const int doubled = (*it - '0') * 2 + carry;
      *it = static_cast<char>('0' + doubled % 10);
      carry = doubled / 10;
    }
    if (carry != 0) digits.insert(digits.begin(), '1');
  }
  return digits;
}

// mantissa / 2^shift as whole part and hundredths, rounded half to even.
std::string fractionText(std::uint32_t mantissa, int shift) {
  // Below 2^-16 the value (under 2^24 * 2^-40) rounds to 0.00, and up to this
  // shift the scaled fraction fits 64 bits.
  constexpr int maxShift = 40;
  std::uint64_t whole = 0;
  std::uint64_t cents = 0;
  if (shift < maxShift) {
    const std::uint64_t mask = (std::uint64_t{1} << shift) - 1;
    whole = std::uint64_t{mantissa} >> shift;
    const std::uint64_t scaled = (mantissa & mask) * 100;
    cents = scaled >> shift;
    const std::uint64_t rest = scaled & mask;
    const std::uint64_t half = std::uint64_t{1} << (shift - 1);
    if (rest > half || (rest == half && cents % 2 == 1)) ++cents;
    if (cents == 100) {
      ++whole;
      cents = 0;
    }
  }
  std::string text = std::to_string(whole);
  text += '.';
  text += static_cast<char>('0' + cents / 10);
  text += static_cast<char>('0' + cents % 10);
  return text;
}

}  // namespace

std::string weightText(float weight) {
  const auto bits = std::bit_cast<std::uint32_t>(weight);
  const bool negative = (bits >> 31) != 0;
  const int biased = static_cast<int>((bits >> 23) & 0xFF);
  const std::uint32_t fraction = bits & 0x7FFFFF;
  // weight = mantissa * 2^exponent exactly.
  const std::uint32_t mantissa = biased == 0 ? fraction : fraction | 0x800000;
  const int exponent = (biased == 0 ? 1 : biased) - 150;

  std::string text = negative ? "-" : "";
  if (exponent >= 0) {
    text += integerText(mantissa, exponent);
    text += ".00";
  } else {
    text += fractionText(mantissa, -exponent);
  }
  return text;
}

}  // namespace channel
