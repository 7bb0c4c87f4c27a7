#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "json/json_number.hpp"

namespace json {
namespace {

struct NumberCase {
  std::string number;
  std::optional<float> value;  // none: overflow
};

void PrintTo(const NumberCase& c, std::ostream* os) { *os << c.number.substr(0, 60); }

class FloatFromJsonNumber : public ::testing::TestWithParam<NumberCase> {};

// Compared bit for bit, so the sign of zero counts.
TEST_P(FloatFromJsonNumber, RoundsOnceToNearestEven) {
  constexpr float before = 7.0f;
  float value = before;
  const bool fits = floatFromJsonNumber(GetParam().number, value);
  ASSERT_EQ(fits, GetParam().value.has_value());
  EXPECT_EQ(std::bit_cast<std::uint32_t>(value), std::bit_cast<std::uint32_t>(GetParam().value.value_or(before)));
}

constexpr float largest = std::numeric_limits<float>::max();
constexpr float smallest = std::numeric_limits<float>::denorm_min();
const std::string mebibyteOfZeros(1 << 20, '0');

INSTANTIATE_TEST_SUITE_P(Json, FloatFromJsonNumber, ::testing::Values(
    NumberCase{"150", 150.0f},
    NumberCase{"1e2", 100.0f},
    NumberCase{"1E+2", 100.0f},
    NumberCase{"0.1", 0.1f},
    NumberCase{"-5", -5.0f},
    NumberCase{"0", 0.0f},
    NumberCase{"-0", -0.0f},
    NumberCase{"-0.0e5", -0.0f},
    // Rounded from the text, not through double.
    NumberCase{"16777217", 16777216.0f},
    NumberCase{"16777217.000000001", 16777218.0f},
    NumberCase{"16777217." + mebibyteOfZeros + "1", 16777218.0f},
    NumberCase{"16777219." + mebibyteOfZeros, 16777220.0f},
    // The overflow boundary 2^128 - 2^103.
    NumberCase{"340282356779733661637539395458142568447", largest},
    NumberCase{"340282356779733661637539395458142568447." + std::string(1000, '9'), largest},
    NumberCase{"340282356779733661637539395458142568448", std::nullopt},
    NumberCase{"-340282356779733661637539395458142568448", std::nullopt},
    NumberCase{"3.4028235e38", largest},
    NumberCase{"1e39", std::nullopt},
    NumberCase{"-1e39", std::nullopt},
    NumberCase{"1" + mebibyteOfZeros, std::nullopt},
    NumberCase{"1e99999999999999999999999999", std::nullopt},
    NumberCase{"0.0000001e99999999999999999999999999", std::nullopt},
    // Underflow: subnormals, then a zero of the number's sign.
    NumberCase{"1e-45", smallest},
    NumberCase{"7.006492321624086e-46", smallest},
    NumberCase{"7.006492321624085e-46", 0.0f},
    NumberCase{"1e-46", 0.0f},
    NumberCase{"-1e-46", -0.0f},
    NumberCase{"0." + mebibyteOfZeros + "1", 0.0f},
    NumberCase{"-0." + mebibyteOfZeros + "1", -0.0f},
    NumberCase{"1e-99999999999999999999999999", 0.0f},
    NumberCase{"-10000000000e-99999999999999999999999999", -0.0f},
    NumberCase{"0e99999999999999999999999999", 0.0f},
    NumberCase{"1" + mebibyteOfZeros + "e-1048570", 1e6f}));

// Most weights take a short way past the library (seven significant digits or
// fewer, a power of ten within 10^10). On numbers of that kind and on their
// neighbours that are not, the result is the library's, bit for bit.
TEST(FloatFromJsonNumber, ShortDecimalsAgreeWithTheLibrary) {
  std::uint32_t random = 2024;
  for (int k = 0; k < 1000; ++k) {
    random = random * 1664525u + 1013904223u;
    const std::string digits = std::to_string(random % 100000000);  // up to eight digits
    std::vector<std::string> texts = {digits, "-" + digits, "0.000" + digits};
    for (std::size_t point = 1; point < digits.size(); ++point) {
      texts.push_back(digits.substr(0, point) + "." + digits.substr(point));
    }
    for (const std::string& text : texts) {
      for (int exponent = -13; exponent <= 13; ++exponent) {
        const std::string number = exponent == 0 ? text : text + "e" + std::to_string(exponent);
        float expected = 0.0f;
        std::from_chars(number.data(), number.data() + number.size(), expected);
        float value = 0.0f;
        ASSERT_TRUE(floatFromJsonNumber(number, value)) << number;
        ASSERT_EQ(std::bit_cast<std::uint32_t>(value), std::bit_cast<std::uint32_t>(expected)) << number;
      }
    }
  }
}

}  // namespace
}  // namespace json
