#pragma once
// A peer that delivers its bytes in pieces of any size, over a stream in
// memory, to a server coroutine that runs on an io_context the peer drives
// itself.
//
// Each piece is delivered only once the server has read every earlier byte
// and has nothing left to do, so the server sees exactly these pieces and
// an exchange gives the same bytes on every run. The peer can also stop
// at any step (end its sending, or vanish), and make the server's n-th read
// or write fail.

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include <asio/awaitable.hpp>
#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>

#include "tests/support/memory_stream.hpp"

namespace testing_support {

// How far into an exchange every cut point, and every stop, is tried.
inline constexpr std::size_t splitReach = 300;

using ServeStream = std::function<asio::awaitable<void>(MemoryStream)>;

// What the peer does after its last piece (or at its failure step).
enum class PeerEnding {
  endOfStream,  // says that nothing more will come, and reads what the server still writes
  vanish,       // closes its end without reading further
};

struct PacedRun {
  std::string written;       // every byte the server wrote, in order
  bool serverEnded = false;  // the server's coroutine returned
  std::size_t reads = 0;     // the reads and writes the server began
  std::size_t writes = 0;
};

// A failure to inject: the server's read or write of this number (from 1).
struct Failure {
  std::size_t read = 0;
  std::size_t write = 0;
};

// The cut points for an exchange: whole turns, one byte at a time, or a cut
// at `at`. Turns are what the peer sends before it waits for the answer;
// their boundaries are always cuts.
struct Cuts {
  static std::vector<std::size_t> whole() { return {}; }
  static std::vector<std::size_t> everyByte(std::size_t size) {
    std::vector<std::size_t> cuts;
    for (std::size_t i = 1; i < size; ++i) cuts.push_back(i);
    return cuts;
  }
};

class PacedPeer {
 public:
  explicit PacedPeer(const ServeStream& serve, Failure failure = {})
      : pipe_(std::make_shared<MemoryPipe>(io_.get_executor())) {
    pipe_->failRead = failure.read;
    pipe_->failWrite = failure.write;
    asio::co_spawn(io_, serve(MemoryStream(pipe_)), [this](std::exception_ptr) { ended_ = true; });
  }
  ~PacedPeer() { pipe_->abandon(); }
  PacedPeer(const PacedPeer&) = delete;
  PacedPeer& operator=(const PacedPeer&) = delete;

  // Delivers the turns, cut also at `cuts` (offsets into their concatenation),
  // stopping after `stopAt` bytes when given. False once the server has
  // closed its end.
  bool send(const std::vector<std::string>& turns, std::vector<std::size_t> cuts = {},
            std::optional<std::size_t> stopAt = std::nullopt) {
    if (stopAt) cuts.push_back(*stopAt);
    std::string all;
    std::vector<std::size_t> bounds;
    for (const std::string& turn : turns) {
      all += turn;
      bounds.push_back(all.size());
    }
    for (std::size_t cut : cuts)
      if (cut > 0 && cut < all.size()) bounds.push_back(cut);
    std::sort(bounds.begin(), bounds.end());
    bounds.erase(std::unique(bounds.begin(), bounds.end()), bounds.end());

    std::size_t from = 0;
    for (std::size_t to : bounds) {
      if (stopAt && from == *stopAt) return true;
      if (!deliver(std::string_view(all).substr(from, to - from))) return false;
      from = to;
    }
    return true;
  }

  // Ends as told (at once, for a peer that stops), then runs until the server
  // ends (or a time limit passes).
  PacedRun end(PeerEnding ending = PeerEnding::endOfStream) {
    if (ending == PeerEnding::vanish)
      pipe_->vanish();
    else
      pipe_->endSending();
    settle(std::chrono::seconds(5), true);
    return {pipe_->written(), ended_, pipe_->reads, pipe_->writes};
  }

  PacedRun run(const std::vector<std::string>& turns, const std::vector<std::size_t>& cuts,
               std::optional<std::size_t> stopAt = std::nullopt, PeerEnding ending = PeerEnding::endOfStream) {
    send(turns, cuts, stopAt);
    return end(ending);
  }

  const std::string& written() const { return pipe_->written(); }

 private:
  // Hands one piece over, then lets the server take it and do all it can.
  bool deliver(std::string_view piece) {
    if (pipe_->serverClosed() || ended_) return false;
    pipe_->send(piece);
    return settle(std::chrono::seconds(2), false);
  }

  // Runs the server until it has read everything and has no work left (or
  // has ended, or the time is up). With untilEnd, waits for it to end.
  bool settle(std::chrono::steady_clock::duration limit, bool untilEnd) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (!ended_ && std::chrono::steady_clock::now() < deadline) {
      if (io_.stopped()) io_.restart();
      std::size_t ran = io_.poll();
      if (ran == 0 && !untilEnd && pipe_->unreadByServer() == 0) return true;
      if (ran == 0) io_.run_one_for(std::chrono::milliseconds(1));
    }
    return !ended_;
  }

  asio::io_context io_;
  std::shared_ptr<MemoryPipe> pipe_;
  bool ended_ = false;
};

// An answer with each Date field's value replaced by "D": runs a second
// apart must still compare equal.
inline std::string withFixedDates(std::string answer) {
  return std::regex_replace(answer, std::regex("\r\nDate: [^\r]*\r\n"), "\r\nDate: D\r\n");
}

}  // namespace testing_support
