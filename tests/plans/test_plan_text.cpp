#include <string>

#include <gtest/gtest.h>

#include "plans/plan_text.hpp"

namespace {

using plans::DecodeStatus;

std::string joined(const plans::PlanText& text) {
  std::string all;
  for (const std::string& chunk : text.chunks()) all += chunk;
  return all;
}

TEST(MealBlock, HeaderThenOneLinePerItem) {
  struct Case {
    const char* name;
    const char* payload;
    const char* expected;
  } cases[] = {
      {"empty list", "[]", "lunch\n"},
      {"null list", "null", "lunch\n"},
      {"weights with two decimals", R"([{"ItemKey":"apple","GmWt_1":150},{"ItemKey":"oats","GmWt_1":2.5}])",
       "lunch\napple:150.00\noats:2.50\n"},
      {"null and empty elements", "[null,{}]", "lunch\n:0.00\n:0.00\n"},
      {"an element's fields do not reach the next", R"([{"ItemKey":"k","GmWt_1":3},{"x":1}])",
       "lunch\nk:3.00\n:0.00\n"},
      {"negative weight", R"([{"ItemKey":"k","GmWt_1":-1}])", "lunch\nk:-1.00\n"},
      {"key kept as is", R"([{"ItemKey":"a:b\r\nc","GmWt_1":1}])", "lunch\na:b\r\nc:1.00\n"},
  };
  for (const Case& c : cases) {
    plans::PlanText text;
    EXPECT_EQ(plans::addMealBlock(text, "lunch", c.payload), DecodeStatus::ok) << c.name;
    EXPECT_EQ(joined(text), c.expected) << c.name;
    EXPECT_EQ(text.size(), std::string(c.expected).size()) << c.name;
  }
}

TEST(MealBlock, FailuresOfTheListAreTheDecodes) {
  plans::PlanText text;
  EXPECT_EQ(plans::addMealBlock(text, "lunch", R"({"ItemKey":"x"})"), DecodeStatus::typeFailure);
  EXPECT_EQ(plans::addMealBlock(text, "lunch", R"([{"GmWt_1":"50"}])"), DecodeStatus::typeFailure);
  EXPECT_EQ(plans::addMealBlock(text, "lunch", R"([{"ItemKey":"x"},)"), DecodeStatus::syntaxFailure);
}

TEST(PlanText, HoldsLittleMoreThanItsBytes) {
  plans::PlanText text;
  std::string expected;
  for (int k = 0; k < 20000; ++k) {
    const std::string line = "line " + std::to_string(k) + std::string(k % 37, 'x');
    text.addLine(line);
    expected += line + "\n";
  }
  EXPECT_EQ(joined(text), expected);
  std::size_t held = 0;
  for (const std::string& chunk : text.chunks()) held += chunk.capacity();
  EXPECT_LE(held, expected.size() + plans::PlanText::chunkBytes);
}

TEST(PlanText, StopsAtItsBound) {
  plans::PlanText text;
  const std::string half(plans::PlanText::maxBytes / 2, 'a');
  text.addLine(half);
  text.addLine(half.substr(2));  // up to the bound exactly, "\n"s included
  EXPECT_FALSE(text.tooLong());
  EXPECT_EQ(text.size(), plans::PlanText::maxBytes);
  text.addLine("");
  EXPECT_TRUE(text.tooLong());
  text.addItem(plans::Item{});
  EXPECT_EQ(text.size(), plans::PlanText::maxBytes);
}

}  // namespace
