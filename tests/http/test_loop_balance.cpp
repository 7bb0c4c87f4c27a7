// The balance's choice of a loop from each loop's busy share.

#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "http/loop_balance.hpp"

namespace {

TEST(BalanceTarget, GathersOnTheFirstLoopWithRoomAndSpreadsFromAFullOne) {
  const http::BalanceLimits limits{850, 950};
  struct Case {
    std::vector<int> busy;
    std::size_t from;
    std::optional<std::size_t> target;
  };
  const Case cases[] = {
      {{0, 0, 0}, 2, 0},          // idle loops: to the first
      {{300, 200, 0}, 1, 0},      // to a busier loop, while it has room
      {{300, 200, 0}, 0, {}},     // the first with room stays
      {{900, 200, 0}, 2, 1},      // past a loop without room
      {{900, 200, 0}, 0, {}},     // nearly full, but not past the spread line
      {{960, 200, 0}, 0, 1},      // past it: on to the first with room
      {{960, 970, 990}, 1, {}},   // no loop has room
      {{849, 0}, 1, 0},           // just under the gather line
      {{850, 0}, 1, {}},          // at it: no room
      {{0}, 0, {}},               // one loop
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.busy) + " from " + std::to_string(c.from));
    EXPECT_EQ(http::balanceTarget(c.busy, c.from, limits), c.target);
  }
}

}  // namespace
