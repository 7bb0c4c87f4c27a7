#pragma once
// Event loops, one per thread: each io_context is run by exactly one thread,
// so what lives on a loop (a connection, its timers, its coroutine) never runs
// on two threads at once and needs no strand, and its wake-ups stay on one
// thread.
//
// Everything a loop needs to wait with is made with it, so that running out
// of descriptors later can cost connections but never a loop.

#include <memory>
#include <thread>
#include <vector>

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>

#include "http/loop_balance.hpp"

namespace http {

class EventLoops {
 public:
  using Executor = asio::io_context::executor_type;

  // Throws std::system_error when a loop cannot be made. Connections gather
  // on, and spread over, the loops by `limits` (LoopBalance).
  explicit EventLoops(unsigned count, BalanceLimits limits = {});
  ~EventLoops();
  EventLoops(const EventLoops&) = delete;
  EventLoops& operator=(const EventLoops&) = delete;

  asio::io_context& first() { return *loops_.front(); }
  std::vector<Executor> executors() const;

  // Runs the first loop on the calling thread and each other loop on a thread
  // of its own, until they are stopped.
  void run();
  // Runs every loop on a thread of its own, until stop().
  void start();
  // Stops every loop and waits for its thread.
  void stop();

 private:
  void startOthers();
  void runLoop(std::size_t index);

  std::vector<std::unique_ptr<asio::io_context>> loops_;
  // A loop with no connection yet must not return from run().
  std::vector<asio::executor_work_guard<Executor>> keepRunning_;
  std::vector<std::thread> threads_;
  std::unique_ptr<LoopBalance> balance_;
};

}  // namespace http
