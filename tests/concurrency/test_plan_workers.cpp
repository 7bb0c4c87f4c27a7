// Work handed to a plan worker runs off the caller's thread, and the caller
// resumes on its own event loop's thread, never on the worker's.

#include <thread>

#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>

#include "plans/plan_workers.hpp"

namespace {

struct Threads {
  std::thread::id worker;
  std::thread::id resumed;
};

asio::awaitable<void> handOver(Threads& seen) {
  seen.worker = co_await plans::onPlanWorker([] { return std::this_thread::get_id(); });
  seen.resumed = std::this_thread::get_id();
}

TEST(PlanWorkers, TheCallerResumesOnItsOwnLoop) {
  asio::io_context loop(1);
  Threads seen;
  asio::co_spawn(loop, handOver(seen), asio::detached);
  loop.run();
  EXPECT_NE(seen.worker, std::this_thread::get_id());
  EXPECT_EQ(seen.resumed, std::this_thread::get_id());
}

}  // namespace
