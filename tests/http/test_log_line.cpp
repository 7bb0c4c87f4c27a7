// The queue between the threads that log and standard error: bounded, and
// what it drops is counted and reported once there is room again.

#include "http/log_line.hpp"

#include <gtest/gtest.h>

namespace {

TEST(LineQueue, DropsBeyondItsBoundAndReportsHowManyOnce) {
  http::LineQueue queue;
  for (std::size_t i = 0; i < http::LineQueue::maxQueuedLines + 3; ++i)
    queue.push("line " + std::to_string(i) + "\n");
  std::deque<std::string> taken = queue.takeAll("STAMP ");
  ASSERT_EQ(taken.size(), http::LineQueue::maxQueuedLines + 1);
  EXPECT_EQ(taken.front(), "line 0\n");
  EXPECT_EQ(taken[http::LineQueue::maxQueuedLines - 1],
            "line " + std::to_string(http::LineQueue::maxQueuedLines - 1) + "\n");
  EXPECT_EQ(taken.back(), "STAMP http: 3 lines for standard error dropped: it took none for a while\n");
  EXPECT_TRUE(queue.empty());

  EXPECT_TRUE(queue.push("next\n"));
  EXPECT_EQ(queue.takeAll("STAMP "), std::deque<std::string>{"next\n"});
}

}  // namespace
