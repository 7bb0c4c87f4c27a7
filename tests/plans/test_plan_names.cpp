#include <string>

#include <gtest/gtest.h>

#include "plans/plan_names.hpp"

namespace {

TEST(ValidPlanName, RefusesSeparatorsAndNulOnly) {
  struct Case {
    std::string name;
    bool valid;
  } cases[] = {
      {"", true},
      {"monday", true},
      {"week 1: day 2", true},
      {"..", true},
      {"plan.txt", true},
      {"gr\xC3\xBC" "n", true},
      {"a/b", false},
      {"/", false},
      {"a\\b", false},
      {std::string("a\0b", 3), false},
      {std::string("\0", 1), false},
  };
  for (const Case& c : cases) EXPECT_EQ(plans::validPlanName(c.name), c.valid) << c.name;
}

TEST(PlanPath, JoinsDirectoryNameAndTxtUnchanged) {
  EXPECT_EQ(plans::planPath("variety-diets", "monday"), "variety-diets/monday.txt");
  EXPECT_EQ(plans::planPath("variety-diets", ""), "variety-diets/.txt");
  EXPECT_EQ(plans::planPath("normal-diets", "a  b.txt"), "normal-diets/a  b.txt.txt");
}

}  // namespace
