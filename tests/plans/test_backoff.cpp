// The pauses between tries at a plan that a handle holds for now: what each
// wait takes in all is what the waits that use them are said to take.

#include <chrono>
#include <vector>

#include <gtest/gtest.h>

#include "plans/backoff.hpp"

namespace {

using namespace std::chrono_literals;

TEST(Backoff, DoublesFromOneMillisecondUpTo200ForAsManyPausesAsGiven) {
  plans::Backoff pauses(11);
  std::vector<std::chrono::milliseconds> got;
  while (std::optional<std::chrono::milliseconds> pause = pauses.next()) got.push_back(*pause);
  EXPECT_EQ(got, (std::vector<std::chrono::milliseconds>{1ms, 2ms, 4ms, 8ms, 16ms, 32ms, 64ms, 128ms, 200ms, 200ms,
                                                         200ms}));
  EXPECT_FALSE(pauses.next()) << "spent stays spent";

  struct Case {
    plans::Backoff pauses;
    std::chrono::milliseconds total;
  } cases[] = {
      {plans::shortBackoff(), 655ms},  // a load finishing its read
      {plans::Backoff(35), 5655ms},    // loads alone holding a plan
      {plans::Backoff(60), 10655ms},   // another save of the plan
      {plans::Backoff(0), 0ms},
  };
  for (Case& c : cases) {
    std::chrono::milliseconds total{0};
    while (std::optional<std::chrono::milliseconds> pause = c.pauses.next()) total += *pause;
    EXPECT_EQ(total, c.total);
  }
}

}  // namespace
