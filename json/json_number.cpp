#include "json/json_number.hpp"

#include <array>
#include <cfloat>
#include <charconv>
#include <cstdint>
#include <system_error>

#include "base/ascii.hpp"

namespace json {

namespace {

// Exponents this far out overflow or underflow whatever the digits are, so
// saturating here keeps the sum below free of overflow.
constexpr std::int64_t exponentCap = std::int64_t{1} << 40;

std::int64_t saturatedExponent(std::string_view digits, bool negative) {
  std::int64_t value = 0;
  for (char c : digits) {
    value = value * 10 + (c - '0');
    if (value > exponentCap) {
      value = exponentCap;
      break;
    }
  }
  return negative ? -value : value;
}

// Whether a nonzero number is at least 1 in magnitude. from_chars reports
// overflow and underflow to zero alike, and only the magnitude tells them apart.
bool atLeastOne(std::string_view number) {
  std::size_t i = number[0] == '-' ? 1 : 0;
  // Decimal position of the first nonzero digit: 1 for "1", 0 for "0.1", -1 for "0.01".
  std::int64_t position = 0;
  bool seenNonzero = false;
  bool afterPoint = false;
  for (; i < number.size() && (base::isDigit(number[i]) || number[i] == '.'); ++i) {
    if (number[i] == '.') {
      afterPoint = true;
    } else if (!afterPoint) {
      if (seenNonzero || number[i] != '0') ++position;
      seenNonzero = seenNonzero || number[i] != '0';
    } else if (!seenNonzero) {
      if (number[i] != '0') {
        seenNonzero = true;
      } else {
        --position;
      }
    }
  }
  std::int64_t exponent = 0;
  if (i < number.size()) {  // at "e" or "E"
    ++i;
    const bool negative = number[i] == '-';
    if (number[i] == '-' || number[i] == '+') ++i;
    exponent = saturatedExponent(number.substr(i), negative);
  }
  return position + exponent > 0;
}

// The short way for the numbers that weights usually are: a decimal of at
// most seven significant digits is below 2^24 and so exact as a float, as is
// every power of ten up to 10^10 (5^10 < 2^24), and one IEEE division or
// multiplication of two exact floats rounds once, to nearest even. False
// when the number is not of that kind.
bool shortDecimal(std::string_view number, float& value) {
  static_assert(FLT_EVAL_METHOD == 0, "float arithmetic must round to single precision");
  static constexpr std::array<float, 11> powersOfTen = {1e0f, 1e1f, 1e2f, 1e3f, 1e4f, 1e5f,
                                                        1e6f, 1e7f, 1e8f, 1e9f, 1e10f};
  const bool negative = number[0] == '-';
  std::size_t i = negative ? 1 : 0;
  std::uint32_t digits = 0;
  int significant = 0;
  int exponent = 0;  // of the last digit read
  bool afterPoint = false;
  for (; i < number.size() && (base::isDigit(number[i]) || number[i] == '.'); ++i) {
    if (number[i] == '.') {
      afterPoint = true;
      continue;
    }
    if (digits != 0 || number[i] != '0') {
      if (++significant > 7) return false;
      digits = digits * 10 + static_cast<std::uint32_t>(number[i] - '0');
    }
    if (afterPoint) --exponent;
  }
  if (i < number.size()) {  // at "e" or "E"
    ++i;
    const bool negativeExponent = number[i] == '-';
    if (number[i] == '-' || number[i] == '+') ++i;
    if (number.size() - i > 2) return false;
    int written = 0;
    for (; i < number.size(); ++i) written = written * 10 + (number[i] - '0');
    exponent += negativeExponent ? -written : written;
  }
  if (exponent < -10 || exponent > 10) return false;
  value = static_cast<float>(digits);
  value = exponent < 0 ? value / powersOfTen[-exponent] : value * powersOfTen[exponent];
  if (negative) value = -value;
  return true;
}

}  // namespace

bool floatFromJsonNumber(std::string_view number, float& value) {
  if (shortDecimal(number, value)) return true;
  float converted = 0.0f;
  const auto result = std::from_chars(number.data(), number.data() + number.size(), converted);
  if (result.ec == std::errc::result_out_of_range) {
    if (atLeastOne(number)) return false;
    converted = number[0] == '-' ? -0.0f : 0.0f;
  }
  value = converted;
  return true;
}

}  // namespace json
