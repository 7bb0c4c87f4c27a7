#include "http/event_loops.hpp"

#include <algorithm>
#include <exception>
#include <string>

#include <asio/ip/tcp.hpp>
#include <asio/steady_timer.hpp>

#include "http/log_line.hpp"

namespace http {

namespace {

// Asio makes what a loop waits with (on Linux its epoll, wake-up and timer
// descriptors; on Windows its timer thread) along with the first socket or
// timer made on it. Made later, by the accept of a loop's first connection
// while descriptors have run out, they throw where nothing can catch it, and
// the process ends.
void makeWaitingMachinery(asio::io_context& loop) {
  asio::steady_timer timer(loop);
  asio::ip::tcp::socket socket(loop);
}

// Asio lets an exception out of a handler through run(); only that
// handler's work is lost, and the loop may run on.
void runUntilStopped(asio::io_context& loop) {
  for (;;) {
    try {
      loop.run();
      return;
    } catch (const std::exception& e) {
      logLine(std::string("http: event loop: ") + e.what() + "; running on");
    } catch (...) {
      logLine("http: event loop: unknown exception; running on");
    }
  }
}

}  // namespace

EventLoops::EventLoops(unsigned count, BalanceLimits limits) {
  count = std::max(1u, count);
  for (unsigned i = 0; i < count; ++i) {
    // One thread runs it: Asio may then keep its own posts in a queue of
    // that thread's.
    loops_.push_back(std::make_unique<asio::io_context>(1));
    makeWaitingMachinery(*loops_.back());
    keepRunning_.push_back(asio::make_work_guard(*loops_.back()));
  }
  balance_ = std::make_unique<LoopBalance>(executors(), limits);
}

// The first loop goes first: an accept that it still holds may own a socket
// of another loop.
EventLoops::~EventLoops() {
  stop();
  keepRunning_.clear();
  for (auto& loop : loops_) loop.reset();
}

std::vector<EventLoops::Executor> EventLoops::executors() const {
  std::vector<Executor> all;
  for (const auto& loop : loops_) all.push_back(loop->get_executor());
  return all;
}

void EventLoops::runLoop(std::size_t index) {
  balance_->enterLoop(index);
  runUntilStopped(*loops_[index]);
}

void EventLoops::startOthers() {
  for (std::size_t i = 1; i < loops_.size(); ++i) threads_.emplace_back([this, i] { runLoop(i); });
}

void EventLoops::run() {
  startOthers();
  runLoop(0);
  stop();
}

void EventLoops::start() {
  startOthers();
  threads_.emplace_back([this] { runLoop(0); });
}

void EventLoops::stop() {
  for (const auto& loop : loops_) loop->stop();
  for (std::thread& thread : threads_) thread.join();
  threads_.clear();
}

}  // namespace http
