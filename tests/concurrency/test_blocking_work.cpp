// The workers for blocking work: where a job runs and resumes, the order
// jobs of one path run in, a stalled job giving up its slot, and a retry's
// delay passing on the caller's loop. Each test makes workers of its own, of
// known size.
// Then the reply budget's turns, and how a load tells that its peer is gone.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>

#include <asio/ip/tcp.hpp>
#include <asio/write.hpp>

#include "base/blocking_work.hpp"
#include "plans/peer_gone.hpp"
#include "plans/reply_budget.hpp"

namespace {

using namespace std::chrono_literals;
using base::JobRun;
using base::Workers;
using Access = base::Workers::Access;

// A gate jobs wait at until the test opens it; counts who arrived.
class Gate {
 public:
  void pass() {
    std::unique_lock hold(lock_);
    ++arrived_;
    changed_.notify_all();
    changed_.wait(hold, [this] { return open_; });
  }
  void open() {
    std::lock_guard hold(lock_);
    open_ = true;
    changed_.notify_all();
  }
  // Waits (at most a few seconds, against a hang) until `count` have arrived.
  bool awaitArrivals(int count) {
    std::unique_lock hold(lock_);
    return changed_.wait_for(hold, 10s, [&] { return arrived_ >= count; });
  }
  int arrived() {
    std::lock_guard hold(lock_);
    return arrived_;
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  int arrived_ = 0;
  bool open_ = false;
};

// Records the order in which jobs start and end.
class Log {
 public:
  void add(std::string entry) {
    std::lock_guard hold(lock_);
    entries_.push_back(std::move(entry));
  }
  std::vector<std::string> entries() {
    std::lock_guard hold(lock_);
    return entries_;
  }

 private:
  std::mutex lock_;
  std::vector<std::string> entries_;
};

struct Threads {
  std::thread::id worker;
  std::thread::id resumed;
};

asio::awaitable<void> handOver(base::Workers& workers, Threads& seen) {
  seen.worker = co_await base::blockingJob(workers, [] { return base::JobRun<std::thread::id>::finished(std::this_thread::get_id()); });
  seen.resumed = std::this_thread::get_id();
}

TEST(BlockingWork, AJobRunsOffTheCallersThreadAndTheCallerResumesOnItsOwnLoop) {
  base::Workers workers({1, 1, 0ms, "test-work"});
  asio::io_context loop(1);
  Threads seen;
  asio::co_spawn(loop, handOver(workers, seen), asio::detached);
  loop.run();
  EXPECT_NE(seen.worker, std::this_thread::get_id());
  EXPECT_EQ(seen.resumed, std::this_thread::get_id());
}

// A job that logs its start, waits at `gate` when given one, and logs its end.
asio::awaitable<void> logged(base::Workers& workers, const base::Workers::Key& key, std::string name, Log& log,
                             Gate* gate) {
  co_await base::blockingJob(workers, key, [&] {
    log.add(name + "+");
    if (gate) gate->pass();
    log.add(name + "-");
    return base::JobRun<bool>::finished(true);
  });
}

// Loads of one path run together, a save of it alone, and in the order
// queued: a load queued behind a save waits for it even while other loads of
// the path still run.
TEST(BlockingWork, JobsOfOnePathRunAsReadersAndWritersInQueueOrder) {
  base::Workers workers({4, 4, 0ms, "test-work"});
  asio::io_context loop(1);
  auto guard = asio::make_work_guard(loop);
  std::thread loopThread([&] { loop.run(); });
  Log log;
  Gate first;
  const base::Workers::Key load{"p.txt", Access::shared};
  const base::Workers::Key save{"p.txt", Access::exclusive};
  const base::Workers::Key other{"q.txt", Access::exclusive};
  asio::co_spawn(loop, logged(workers, load, "load1", log, &first), asio::detached);
  asio::co_spawn(loop, logged(workers, load, "load2", log, &first), asio::detached);
  ASSERT_TRUE(first.awaitArrivals(2));  // two loads of p at once
  asio::co_spawn(loop, logged(workers, save, "save", log, nullptr), asio::detached);
  asio::co_spawn(loop, logged(workers, load, "load3", log, nullptr), asio::detached);
  Gate otherGate;
  asio::co_spawn(loop, logged(workers, other, "other", log, &otherGate), asio::detached);
  ASSERT_TRUE(otherGate.awaitArrivals(1));  // another path is not held up
  otherGate.open();
  std::this_thread::sleep_for(50ms);
  std::vector<std::string> soFar = log.entries();
  EXPECT_EQ(std::count(soFar.begin(), soFar.end(), "save+"), 0) << "the save ran beside loads of its path";
  EXPECT_EQ(std::count(soFar.begin(), soFar.end(), "load3+"), 0) << "a load overtook the save queued before it";
  first.open();
  guard.reset();
  loopThread.join();

  std::vector<std::string> all = log.entries();
  auto at = [&](const std::string& entry) { return std::find(all.begin(), all.end(), entry) - all.begin(); };
  EXPECT_GT(at("save+"), at("load1-"));
  EXPECT_GT(at("save+"), at("load2-"));
  EXPECT_EQ(at("save-"), at("save+") + 1);
  EXPECT_GT(at("load3+"), at("save-"));
}

// Jobs that never return within the stall time stop counting against the
// slots, and the jobs behind them run, up to the limit of threads.
TEST(BlockingWork, StalledJobsGiveUpTheirSlotsUpToTheThreadLimit) {
  constexpr unsigned slots = 2;
  constexpr unsigned maxThreads = 5;
  base::Workers workers({slots, maxThreads, 20ms, "test-work"});
  asio::io_context loop(1);
  auto guard = asio::make_work_guard(loop);
  std::thread loopThread([&] { loop.run(); });
  Log log;
  Gate stuck;
  std::vector<base::Workers::Key> keys;
  for (int k = 0; k < 6; ++k) {
    keys.push_back({"stuck" + std::to_string(k), Access::exclusive});
  }
  for (const base::Workers::Key& key : keys) asio::co_spawn(loop, logged(workers, key, "stuck", log, &stuck), asio::detached);
  // Five threads in all: every one of them ends up in a stuck job, and the
  // sixth job waits for one of them.
  EXPECT_TRUE(stuck.awaitArrivals(maxThreads));
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(stuck.arrived(), static_cast<int>(maxThreads));
  EXPECT_EQ(workers.threads(), maxThreads);
  stuck.open();
  EXPECT_TRUE(stuck.awaitArrivals(6));
  guard.reset();
  loopThread.join();
}

// Without the stall rule (decodes), the slots are the limit however long a
// job runs.
TEST(BlockingWork, WithoutTheStallRuleTheSlotsAreTheLimit) {
  base::Workers workers({2, 2, 0ms, "test-work"});
  asio::io_context loop(1);
  auto guard = asio::make_work_guard(loop);
  std::thread loopThread([&] { loop.run(); });
  Log log;
  Gate gate;
  const base::Workers::Key none;
  for (int k = 0; k < 3; ++k) asio::co_spawn(loop, logged(workers, none, "decode", log, &gate), asio::detached);
  EXPECT_TRUE(gate.awaitArrivals(2));
  std::this_thread::sleep_for(100ms);
  EXPECT_EQ(gate.arrived(), 2);
  gate.open();
  EXPECT_TRUE(gate.awaitArrivals(3));
  guard.reset();
  loopThread.join();
}

// A job that asks to run again waits on the caller's loop: the one slot
// serves another job meanwhile.
asio::awaitable<void> retriedTwice(base::Workers& workers, Log& log) {
  int runs = 0;
  bool done = co_await base::blockingJob(workers, [&] {
    log.add("retried" + std::to_string(++runs));
    return runs < 3 ? base::JobRun<bool>::again(100ms) : base::JobRun<bool>::finished(true);
  });
  log.add(done ? "retried done" : "retried failed");
}

TEST(BlockingWork, ARetryDelayHoldsNoWorker) {
  base::Workers workers({1, 1, 0ms, "test-work"});
  asio::io_context loop(1);
  Log log;
  asio::co_spawn(loop, retriedTwice(workers, log), asio::detached);
  const base::Workers::Key none;
  asio::co_spawn(loop, logged(workers, none, "other", log, nullptr), asio::detached);
  const auto start = std::chrono::steady_clock::now();
  loop.run();
  EXPECT_GE(std::chrono::steady_clock::now() - start, 200ms);
  EXPECT_EQ(log.entries(), (std::vector<std::string>{"retried1", "other+", "other-", "retried2", "retried3",
                                                     "retried done"}));
}

// Meanwhile the job keeps its place on its path: a save and a load of the
// path queued behind it wait for its last run, as they would for a job that
// runs all along (a save waiting for another program's handle holds its new
// file, and its plan's later saves must not overtake it).
asio::awaitable<void> savedOnSecondRun(base::Workers& workers, const base::Workers::Key& key, Log& log) {
  int runs = 0;
  co_await base::blockingJob(workers, key, [&] {
    log.add("waiting save run " + std::to_string(++runs));
    return runs < 2 ? base::JobRun<bool>::again(50ms) : base::JobRun<bool>::finished(true);
  });
}

TEST(BlockingWork, AJobThatRunsAgainKeepsItsPlaceOnItsPath) {
  base::Workers workers({4, 4, 0ms, "test-work"});
  asio::io_context loop(1);
  Log log;
  const base::Workers::Key save{"p.txt", Access::exclusive};
  const base::Workers::Key load{"p.txt", Access::shared};
  asio::co_spawn(loop, savedOnSecondRun(workers, save, log), asio::detached);
  asio::co_spawn(loop, logged(workers, save, "next save", log, nullptr), asio::detached);
  asio::co_spawn(loop, logged(workers, load, "load", log, nullptr), asio::detached);
  loop.run();
  EXPECT_EQ(log.entries(), (std::vector<std::string>{"waiting save run 1", "waiting save run 2", "next save+",
                                                     "next save-", "load+", "load-"}));
}

// A caller that does a load itself holds its path only where a load queued
// now would start at once: beside other loads, never beside a save nor ahead
// of one queued; the save waits for the hold as for a running load.
TEST(BlockingWork, ACallerHoldsAPathOnlyWhereAJobOfItWouldStartAtOnce) {
  base::Workers workers({4, 4, 0ms, "test-work"});
  asio::io_context loop(1);
  auto guard = asio::make_work_guard(loop);
  std::thread loopThread([&] { loop.run(); });
  Log log;
  Gate saving;
  const base::Workers::Key load{"p.txt", Access::shared};
  const base::Workers::Key save{"p.txt", Access::exclusive};
  const base::Workers::Key other{"q.txt", Access::shared};
  std::optional<base::Workers::PathHold> held = workers.holdPathNow(load);
  ASSERT_TRUE(held);
  EXPECT_TRUE(workers.holdPathNow(load)) << "loads of a path go together";
  EXPECT_FALSE(workers.holdPathNow(save)) << "a save beside a load";
  asio::co_spawn(loop, logged(workers, save, "save", log, &saving), asio::detached);
  std::this_thread::sleep_for(50ms);
  EXPECT_TRUE(log.entries().empty()) << "the save ran beside a held load";
  EXPECT_FALSE(workers.holdPathNow(load)) << "a load overtook the save queued before it";
  EXPECT_TRUE(workers.holdPathNow(other)) << "another path is not held up";
  held.reset();
  ASSERT_TRUE(saving.awaitArrivals(1));
  EXPECT_FALSE(workers.holdPathNow(load)) << "a load beside the running save";
  saving.open();
  guard.reset();
  loopThread.join();
  EXPECT_TRUE(workers.holdPathNow(load));
  EXPECT_TRUE(workers.holdPathNow(save)) << "a released hold still holds the path";
}

namespace budget_and_peers {

using plans::ReplyBudget;

asio::awaitable<void> takeAndLog(ReplyBudget& budget, std::size_t bytes, Log& log,
                                 std::vector<ReplyBudget::Share>& kept) {
  ReplyBudget::Share share = co_await budget.take(bytes);
  log.add("took " + std::to_string(share.bytes()));
  kept.push_back(std::move(share));
}

// Shares are given in turn: one that does not fit yet holds up those behind
// it, and each waits on its own loop until enough is given back.
TEST(ReplyBudget, SharesAreGivenInTurnOnceThereIsRoom) {
  ReplyBudget budget(100);
  asio::io_context loop(1);
  Log log;
  std::vector<ReplyBudget::Share> kept;
  kept.reserve(4);
  asio::co_spawn(loop, takeAndLog(budget, 60, log, kept), asio::detached);
  asio::co_spawn(loop, takeAndLog(budget, 50, log, kept), asio::detached);
  asio::co_spawn(loop, takeAndLog(budget, 10, log, kept), asio::detached);
  loop.run_for(50ms);
  EXPECT_EQ(log.entries(), std::vector<std::string>{"took 60"});
  EXPECT_EQ(budget.freeBytes(), 40u);
  kept.clear();  // gives the 60 back
  loop.restart();
  loop.run_for(50ms);
  EXPECT_EQ(log.entries(), (std::vector<std::string>{"took 60", "took 50", "took 10"}));
  EXPECT_EQ(budget.freeBytes(), 40u);
  kept.clear();
  EXPECT_EQ(budget.freeBytes(), 100u);
}

// A connected pair of loopback TCP sockets.
struct SocketPair {
  asio::io_context io;
  asio::ip::tcp::socket server{io};
  asio::ip::tcp::socket client{io};
  SocketPair() {
    asio::ip::tcp::acceptor acceptor(io, {asio::ip::make_address("127.0.0.1"), 0});
    client.connect(acceptor.local_endpoint());
    acceptor.accept(server);
  }
};

TEST(PeerIsGone, OnlyOnceThePeerHasEndedItsSendingOrTheConnectionFailed) {
  {
    SocketPair pair;
    EXPECT_FALSE(plans::peerIsGone(pair.server.native_handle()));
    asio::write(pair.client, asio::buffer("unread", 6));
    std::this_thread::sleep_for(20ms);
    EXPECT_FALSE(plans::peerIsGone(pair.server.native_handle())) << "data waiting is no hang-up";
    pair.client.close();
    std::this_thread::sleep_for(20ms);
    EXPECT_TRUE(plans::peerIsGone(pair.server.native_handle()));
  }
  {
    SocketPair pair;
    pair.client.shutdown(asio::ip::tcp::socket::shutdown_send);
    std::this_thread::sleep_for(20ms);
    EXPECT_TRUE(plans::peerIsGone(pair.server.native_handle()));
  }
}

}  // namespace budget_and_peers

}  // namespace
