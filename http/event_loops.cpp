#include "http/event_loops.hpp"

#include <algorithm>

namespace http {

EventLoops::EventLoops(unsigned count) {
  count = std::max(1u, count);
  for (unsigned i = 0; i < count; ++i) {
    // One thread runs it: Asio may then keep its own posts in a queue of
    // that thread's.
    loops_.push_back(std::make_unique<asio::io_context>(1));
    keepRunning_.push_back(asio::make_work_guard(*loops_.back()));
  }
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

void EventLoops::startOthers() {
  for (std::size_t i = 1; i < loops_.size(); ++i) threads_.emplace_back([loop = loops_[i].get()] { loop->run(); });
}

void EventLoops::run() {
  startOthers();
  loops_.front()->run();
  stop();
}

void EventLoops::start() {
  startOthers();
  threads_.emplace_back([loop = loops_.front().get()] { loop->run(); });
}

void EventLoops::stop() {
  for (const auto& loop : loops_) loop->stop();
  for (std::thread& thread : threads_) thread.join();
  threads_.clear();
}

}  // namespace http
