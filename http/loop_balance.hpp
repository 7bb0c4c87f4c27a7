#pragma once
// Which loop a connection is best served on. Under a light load, connections
// gather on the loops that are awake already, so that a few loops stay busy
// instead of every loop waking for each answer; a loop that is nearly full
// hands connections on to one with room, so that a heavy load still spreads
// over all of them.
//
// Each loop measures the share of its time its thread is awake (running, or
// ready and waiting for a CPU) over short windows, at its connections'
// answers; a loop that answers nothing for a few windows counts as idle.
// Between two answers, with nothing received and nothing pending, a
// connection may move: its socket leaves one loop and joins another.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include <asio/io_context.hpp>

#include "http/socket.hpp"

namespace http {

// Per mille of wall time.
struct BalanceLimits {
  int gatherBelow = 850;  // a loop under this takes connections from later loops
  int spreadAbove = 950;  // a loop over this hands connections on
};

// The loop that a connection of loop `from` should move to, if any, from each
// loop's busy share: the first loop with room, when that comes before `from`
// or when `from` is nearly full. All loops agree on the first loop with room,
// so connections gather on one loop at a time.
std::optional<std::size_t> balanceTarget(std::span<const int> busy, std::size_t from, BalanceLimits limits);

// What a connection carries for the balance.
struct LoopTenant {
  std::uint32_t countedInWindow = 0;  // the window it last counted in as active
  std::chrono::steady_clock::time_point movedAt{};
};

class LoopBalance {
 public:
  using Executor = asio::io_context::executor_type;

  explicit LoopBalance(std::vector<Executor> loops, BalanceLimits limits = {});
  LoopBalance(const LoopBalance&) = delete;
  LoopBalance& operator=(const LoopBalance&) = delete;

  // Marks the calling thread as the one that runs loop `index`.
  void enterLoop(std::size_t index);

  // Called on a loop's thread between two answers of one of its connections:
  // the loop the connection should go on on, if another (the move counted).
  std::optional<Executor> answered(LoopTenant& tenant);

  // The balance of the loop the calling thread runs; none off the loops.
  static LoopBalance* current();

 private:
  struct alignas(64) Shared {
    std::atomic<int> measured{0};
    std::atomic<int> moved{0};  // per mille moved in (out: negative) since measured
    std::atomic<std::int64_t> measuredAt{0};
  };
  struct alignas(64) Own {  // only the loop's own thread touches these
    std::int64_t windowStart = 0;
    std::int64_t awakeAtStart = 0;
    std::uint32_t window = 1;
    int active = 0;  // connections that answered in this window
    int lastActive = 1;
    bool mayMove = false;
    std::vector<int> busy;  // scratch: every loop's figure
  };

  std::span<const int> figures(Own& own, std::int64_t now) const;
  void closeWindow(std::size_t index, std::int64_t now);

  std::vector<Executor> loops_;
  std::unique_ptr<Shared[]> shared_;
  std::unique_ptr<Own[]> own_;
  BalanceLimits limits_;
};

// The calling thread's time awake so far, in nanoseconds.
std::int64_t threadAwakeNs();

// Moves `socket` to the loop the calling loop's balance names, if it names
// one: then true, and the socket is on that loop, or closed where the move
// failed midway. Nothing may be pending on it. Linux only, where the socket's
// descriptor leaves one loop's epoll for another's: on Windows a socket stays
// with the completion port it was first bound to. Streams that are not
// sockets stay where they are.
bool moveToBalancedLoop(Socket& socket, LoopTenant& tenant);
template <typename Stream>
bool moveToBalancedLoop(Stream&, LoopTenant&) {
  return false;
}

}  // namespace http
