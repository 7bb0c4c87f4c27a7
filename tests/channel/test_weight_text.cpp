#include <gtest/gtest.h>

#include <limits>
#include <string>

#include "channel/json.hpp"
#include "channel/json_number.hpp"

namespace channel {
namespace {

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

}  // namespace
}  // namespace channel
