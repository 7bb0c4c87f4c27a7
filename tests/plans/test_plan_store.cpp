#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "plans/plan_store.hpp"

namespace {

using plans::DecodedMenu;
using plans::DecodeStatus;

// One step: merge a menu message, or run the check and expect a directory.
struct Step {
  std::optional<DecodedMenu> merge;
  std::string expectDirectory;
};

Step merge(std::optional<std::string> menu, DecodeStatus status = DecodeStatus::ok) {
  return {DecodedMenu{status, std::move(menu)}, ""};
}
Step check(std::string directory) { return {std::nullopt, std::move(directory)}; }

struct Case {
  const char* name;
  std::vector<Step> steps;
};

class TheCheck : public testing::TestWithParam<Case> {};

TEST_P(TheCheck, MovesOnlyOnExactlyNAndNeverBack) {
  plans::PlanStore store;
  int index = 0;
  for (const Step& step : GetParam().steps) {
    if (step.merge) {
      store.mergeMenu(*step.merge);
    } else {
      EXPECT_EQ(store.currentPlanDirectory(), step.expectDirectory) << "step " << index;
    }
    ++index;
  }
}

const std::string variety = "variety-diets";
const std::string normal = "normal-diets";

INSTANTIATE_TEST_SUITE_P(
    Cases, TheCheck,
    testing::Values(
        Case{"StartsAtVariety", {check(variety), check(variety)}},
        Case{"EmptyMenuStays", {merge(""), check(variety)}},
        Case{"NMoves", {merge("n"), check(normal)}},
        Case{"UpperNStays", {merge("N"), check(variety)}},
        Case{"NWithSpaceStays", {merge("n "), check(variety)}},
        Case{"NoStays", {merge("no"), check(variety)}},
        Case{"NulAfterNStays", {merge(std::string("n\0", 2)), check(variety)}},
        Case{"MergeAloneDoesNotMove", {merge("n"), merge("x"), check(variety), check(variety)}},
        Case{"MoveIsForGood", {merge("n"), check(normal), merge("x"), check(normal), merge(""), check(normal)}},
        Case{"MenuNotGivenKeepsN", {merge("n"), merge(std::nullopt), check(normal)}},
        Case{"TypeFailureStillMerges", {merge("n", DecodeStatus::typeFailure), check(normal)}},
        Case{"LaterNMovesAfterChecks", {merge("y"), check(variety), merge("n"), check(normal)}}),
    [](const testing::TestParamInfo<Case>& info) { return info.param.name; });

TEST(PlanStoreInstance, IsOneForTheProcess) { EXPECT_EQ(&plans::planStore(), &plans::planStore()); }

}  // namespace
