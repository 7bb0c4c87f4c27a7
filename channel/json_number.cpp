#include "channel/json_number.hpp"

#include <charconv>
#include <cstdint>
#include <system_error>

namespace channel {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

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
  for (; i < number.size() && (isDigit(number[i]) || number[i] == '.'); ++i) {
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

}  // namespace

std::optional<float> floatFromJsonNumber(std::string_view number) {
  float value = 0.0f;
  const auto result = std::from_chars(number.data(), number.data() + number.size(), value);
  if (result.ec != std::errc::result_out_of_range) return value;
  if (atLeastOne(number)) return std::nullopt;
  return number[0] == '-' ? -0.0f : 0.0f;
}

}  // namespace channel
