#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <limits>
#include <random>
#include <string>

#include "json/json_number.hpp"
#include "plans/plan_messages.hpp"

namespace plans {
namespace {

using json::floatFromJsonNumber;

struct WeightCase {
  std::string number;  // as received in "GmWt_1"
  std::string text;
};

void PrintTo(const WeightCase& c, std::ostream* os) { *os << c.number; }

class WeightTextFromNumber : public ::testing::TestWithParam<WeightCase> {};

TEST_P(WeightTextFromNumber, RoundsExactValueHalfToEven) {
  float weight = 0.0f;
  ASSERT_TRUE(floatFromJsonNumber(GetParam().number, weight));
  EXPECT_EQ(weightText(weight), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(Json, WeightTextFromNumber, ::testing::Values(
    WeightCase{"150", "150.00"},
    WeightCase{"2.5", "2.50"},
    WeightCase{"0.125", "0.12"},
    WeightCase{"0.375", "0.38"},
    WeightCase{"2.675", "2.67"},
    WeightCase{"1.005", "1.00"},
    WeightCase{"0.615", "0.62"},
    WeightCase{"12.345", "12.35"},
    WeightCase{"0.995", "1.00"},
    WeightCase{"99.995", "100.00"},
    WeightCase{"1e2", "100.00"},
    WeightCase{"-5", "-5.00"},
    WeightCase{"-0.001", "-0.00"},
    WeightCase{"-0", "-0.00"},
    WeightCase{"-1e-46", "-0.00"},
    WeightCase{"1e-46", "0.00"},
    WeightCase{"16777217", "16777216.00"},
    WeightCase{"16777217.000000001", "16777218.00"},
    WeightCase{"3.4e38", "339999995214436424907732413799364296704.00"},
    // Beyond the examples: halves at other places, the extremes, carries.
    WeightCase{"2.375", "2.38"},
    WeightCase{"0.625", "0.62"},
    WeightCase{"0.875", "0.88"},
    WeightCase{"0.005", "0.00"},
    WeightCase{"0.015", "0.01"},
    WeightCase{"-9.995", "-9.99"},
    WeightCase{"-99.999", "-100.00"},
    WeightCase{"8388607.5", "8388607.50"},
    WeightCase{"0.0000152587890625", "0.00"},
    WeightCase{"1e-45", "0.00"},
    WeightCase{"-1e-45", "-0.00"},
    WeightCase{"3.4028235e38", "340282346638528859811704183484516925440.00"},
    WeightCase{"-3.4028235e38", "-340282346638528859811704183484516925440.00"}));

TEST(WeightText, AbsentOrNullWeightIsPositiveZero) {
  for (const char* payload : {"[{}]", "[{\"GmWt_1\":null}]", "[null]"}) {
    const DecodedMealList decoded = decodeMealList(payload);
    ASSERT_EQ(decoded.items.size(), 1u) << payload;
    EXPECT_EQ(weightText(decoded.items[0].GmWt_1), "0.00") << payload;
  }
}

// The exact rounding worked out in 128-bit integers, which hold every float's
// value times 100 in its whole part (the largest float is below 2^128) and
// every fraction down to the smallest that can round up to 0.01.
std::string exactWeightText(float weight) {
  __extension__ typedef unsigned __int128 Wide;
  const auto bits = std::bit_cast<std::uint32_t>(weight);
  const int biased = static_cast<int>((bits >> 23) & 0xFF);
  const Wide mantissa = biased == 0 ? (bits & 0x7FFFFF) : ((bits & 0x7FFFFF) | 0x800000);
  const int exponent = (biased == 0 ? 1 : biased) - 150;  // weight = mantissa * 2^exponent
  Wide whole = 0;
  Wide cents = 0;
  if (exponent >= 0) {
    whole = mantissa << exponent;
  } else if (exponent > -60) {
    const int shift = -exponent;
    whole = mantissa >> shift;
    const Wide scaled = (mantissa & ((Wide{1} << shift) - 1)) * 100;
    cents = scaled >> shift;
    const Wide rest = scaled & ((Wide{1} << shift) - 1);
    const Wide half = Wide{1} << (shift - 1);
    if (rest > half || (rest == half && cents % 2 == 1)) ++cents;
    if (cents == 100) {
      ++whole;
      cents = 0;
    }
  }
  std::string digits;
  do {
    digits.insert(digits.begin(), static_cast<char>('0' + static_cast<int>(whole % 10)));
    whole /= 10;
  } while (whole != 0);
  const std::string sign = (bits >> 31) != 0 ? "-" : "";
  return sign + digits + "." + static_cast<char>('0' + static_cast<int>(cents / 10)) +
         static_cast<char>('0' + static_cast<int>(cents % 10));
}

// Every exponent, with mantissas at its edges and in between, both signs.
TEST(WeightText, EveryExponentMatchesTheExactRounding) {
  std::mt19937 random(18);
  for (std::uint32_t biased = 0; biased < 255; ++biased) {
    for (int k = 0; k < 300; ++k) {
      const std::uint32_t fraction = k == 0 ? 0 : k == 1 ? 1 : k == 2 ? 0x7FFFFF : random() & 0x7FFFFF;
      for (std::uint32_t sign : {0u, 0x80000000u}) {
        const float weight = std::bit_cast<float>(sign | (biased << 23) | fraction);
        ASSERT_EQ(weightText(weight), exactWeightText(weight)) << std::hex << (sign | (biased << 23) | fraction);
      }
    }
  }
}

// Ties, which only odd eighths can be (up to 2^21, where floats still hold
// eighths), rounded to the even hundredth: a spread of them.
TEST(WeightText, TiesRoundToEven) {
  for (std::uint32_t eighths = 1; eighths < (1u << 24); eighths += 2 * 97) {
    const float weight = static_cast<float>(eighths) / 8.0f;
    ASSERT_EQ(weightText(weight), exactWeightText(weight)) << eighths;
  }
}

// The text's length is the weight's, never more than the bound.
TEST(WeightText, NoTextIsLongerThanTheBound) {
  char text[maxWeightTextBytes];
  EXPECT_EQ(writeWeightText(-std::numeric_limits<float>::max(), text), maxWeightTextBytes);
  EXPECT_EQ(std::string(text, maxWeightTextBytes), "-340282346638528859811704183484516925440.00");
}

}  // namespace
}  // namespace plans
