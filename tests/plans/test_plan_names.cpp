#include <string>

#include <gtest/gtest.h>

#include "plans/plan_names.hpp"

namespace {

#ifdef _WIN32
constexpr bool onWindows = true;
#else
constexpr bool onWindows = false;
#endif

TEST(ValidPlanName, RefusesSeparatorsNulAndReservedNames) {
  struct Case {
    std::string name;
    bool valid;
    bool validOnWindows;
  } cases[] = {
      {"", true, true},
      {"monday", true, true},
      {"week 1: day 2", true, false},  // a stream of "week 1"
      {"..", true, true},               // "...txt": an ordinary name
      {"Dr.", true, true},
      {"plan ", true, true},
      {"plan.txt", true, true},
      {"gr\xC3\xBC" "n", true, true},
      {"con", true, false},
      {"a/b", false, false},
      {"/", false, false},
      {"a\\b", false, false},
      {std::string("a\0b", 3), false, false},
      {std::string("\0", 1), false, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(plans::validPlanName(c.name), onWindows ? c.validOnWindows : c.valid) << c.name;
}

// The rule itself holds on every platform; only the Windows build applies it.
TEST(WindowsReservesName, DevicesAndStreams) {
  struct Case {
    std::string name;
    bool reserved;
  } cases[] = {
      {"CON", true},         {"con", true},        {"Nul", true},          {"aux.txt", true},
      {"PRN.tar.gz", true},  {"NUL .x", true},     {"COM1", true},         {"lpt9", true},
      {"COM0", true},        {"LPT\xC2\xB9", true}, {"a:b", true},         {":", true},
      {"day.", false},       {"day ", false},      {".", false},           {"", false},
      {"NUL.", true},        {"con ", true},
      {"CONSOLE", false},    {"COM10", false},     {"COM", false},         {"LPTx", false},
      {"my con", false},     {"nul-plan", false},  {"xCON", false},        {".con", false},
      {"gr\xC3\xBCn", false}, {" day", false},   {"d.ay", false},
  };
  for (const Case& c : cases) EXPECT_EQ(plans::windowsReservesName(c.name), c.reserved) << c.name;
}

TEST(PlanPath, JoinsDirectoryNameAndTxtUnchanged) {
  EXPECT_EQ(plans::planPath("variety-diets", "monday"), "variety-diets/monday.txt");
  EXPECT_EQ(plans::planPath("variety-diets", ""), "variety-diets/.txt");
  EXPECT_EQ(plans::planPath("normal-diets", "a  b.txt"), "normal-diets/a  b.txt.txt");
}

}  // namespace
