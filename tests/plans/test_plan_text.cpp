#include <gtest/gtest.h>

#include "plans/plan_text.hpp"

namespace {

using channel::Item;
using channel::LineList;

TEST(MealBlock, HeaderThenOneLinePerItem) {
  struct Case {
    const char* name;
    channel::MealList items;
    LineList expected;
  } cases[] = {
      {"empty list", {}, {"lunch"}},
      {"weights with two decimals", {{"apple", 150.0f}, {"oats", 2.5f}}, {"lunch", "apple:150.00", "oats:2.50"}},
      {"null element", {Item{}}, {"lunch", ":0.00"}},
      {"negative weight", {{"k", -1.0f}}, {"lunch", "k:-1.00"}},
      {"key kept as is", {{"a:b\r\nc", 1.0f}}, {"lunch", "a:b\r\nc:1.00"}},
  };
  for (const Case& c : cases) EXPECT_EQ(plans::mealBlock("lunch", c.items), c.expected) << c.name;
}

}  // namespace
