#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include "channel/json_number.hpp"

namespace channel {
namespace {

struct NumberCase {
  std::string number;
  std::optional<float> value;  // none: overflow
};

void PrintTo(const NumberCase& c, std::ostream* os) { *os << c.number.substr(0, 60); }

class FloatFromJsonNumber : public ::testing::TestWithParam<NumberCase> {};

// Compared bit for bit, so the sign of zero counts.
TEST_P(FloatFromJsonNumber, RoundsOnceToNearestEven) {
  const std::optional<float> value = floatFromJsonNumber(GetParam().number);
  ASSERT_EQ(value.has_value(), GetParam().value.has_value());
  if (value) {
    EXPECT_EQ(std::bit_cast<std::uint32_t>(*value), std::bit_cast<std::uint32_t>(*GetParam().value));
  }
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

}  // namespace
}  // namespace channel
