#pragma once
// A peer that delivers its bytes in pieces of any size, over a socket pair,
// to a server coroutine that runs on an io_context the peer drives itself.
//
// Each piece is written only once the server has read every earlier byte
// and has nothing left to do, so the server sees exactly these pieces and
// an exchange gives the same bytes on every run. The peer can also stop
// at any step: end its sending, or vanish.

#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <linux/sockios.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <functional>
#include <optional>
#include <regex>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <asio/awaitable.hpp>
#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>

#include "http/socket.hpp"

namespace testing_support {

// How far into an exchange every cut point, and every stop, is tried.
inline constexpr std::size_t splitReach = 300;

using ServeSocket = std::function<asio::awaitable<void>(http::Socket)>;

// What the peer does after its last piece (or at its failure step).
enum class PeerEnding {
  endOfStream,  // says that nothing more will come, and reads what the server still writes
  vanish,       // closes its end without reading further
};

struct PacedRun {
  std::string written;      // every byte the server wrote, in order
  bool serverEnded = false; // the server's coroutine returned (and closed its end)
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
  explicit PacedPeer(ServeSocket serve) {
    std::signal(SIGPIPE, SIG_IGN);  // a write to a vanished peer fails instead
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, fds) != 0)
      throw std::runtime_error("socketpair failed");
    peer_ = fds[1];
    http::Socket server(io_);
    server.assign(asio::ip::tcp::v4(), fds[0]);
    asio::co_spawn(io_, serve(std::move(server)), [this](std::exception_ptr) { ended_ = true; });
  }
  ~PacedPeer() {
    if (peer_ >= 0) ::close(peer_);
  }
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

  // Ends as told (at once, for a peer that stops), then runs until the server ends (or a time limit passes).
  PacedRun end(PeerEnding ending = PeerEnding::endOfStream) {
    if (ending == PeerEnding::vanish) {
      ::close(peer_);
      peer_ = -1;
    } else {
      ::shutdown(peer_, SHUT_WR);
    }
    settle(std::chrono::seconds(5), true);
    return {written_, ended_};
  }

  PacedRun run(const std::vector<std::string>& turns, const std::vector<std::size_t>& cuts,
               std::optional<std::size_t> stopAt = std::nullopt,
               PeerEnding ending = PeerEnding::endOfStream) {
    send(turns, cuts, stopAt);
    return end(ending);
  }

  const std::string& written() const { return written_; }

 private:
  // Writes one piece, then lets the server take it and do all it can.
  bool deliver(std::string_view piece) {
    while (!piece.empty()) {
      ssize_t n = ::send(peer_, piece.data(), piece.size(), MSG_NOSIGNAL);
      if (n < 0 && errno != EAGAIN) return false;  // the server has closed
      if (n > 0) piece.remove_prefix(static_cast<std::size_t>(n));
      if (!piece.empty()) step(std::chrono::milliseconds(1));
    }
    return settle(std::chrono::seconds(2), false);
  }

  // Runs the server until it has read everything and has no work left (or
  // has ended, or the time is up). With untilEnd, waits for it to end.
  bool settle(std::chrono::steady_clock::duration limit, bool untilEnd) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (!ended_ && std::chrono::steady_clock::now() < deadline) {
      std::size_t ran = io_.poll();
      collect();
      if (ran == 0 && !untilEnd && unreadByServer() == 0) return true;
      if (ran == 0) step(std::chrono::milliseconds(1));
    }
    collect();
    return !ended_;
  }

  void step(std::chrono::milliseconds wait) {
    io_.run_one_for(wait);
    collect();
  }

  // Bytes (in kernel units) written by the peer that the server has not read yet.
  int unreadByServer() const {
    int queued = 0;
    if (peer_ < 0 || ::ioctl(peer_, SIOCOUTQ, &queued) != 0) return 0;
    return queued;
  }

  void collect() {
    if (peer_ < 0) return;
    char buffer[65536];
    for (;;) {
      ssize_t n = ::recv(peer_, buffer, sizeof buffer, 0);
      if (n <= 0) return;
      written_.append(buffer, static_cast<std::size_t>(n));
    }
  }

  asio::io_context io_;
  int peer_ = -1;
  bool ended_ = false;
  std::string written_;
};

// An answer with each Date field's value replaced by "D": runs a second
// apart must still compare equal.
inline std::string withFixedDates(std::string answer) {
  return std::regex_replace(answer, std::regex("\r\nDate: [^\r]*\r\n"), "\r\nDate: D\r\n");
}

}  // namespace testing_support
