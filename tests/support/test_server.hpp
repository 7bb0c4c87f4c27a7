#pragma once
// An in-process server on an ephemeral loopback port, and a blocking raw
// client, so tests can send any bytes and compare every byte of the answer.

#include <chrono>
#include <string>
#include <string_view>
#include <thread>

#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/read.hpp>
#include <asio/write.hpp>

#include "http/event_loops.hpp"
#include "http/server.hpp"

namespace testing_support {

// Answers with its name and the decoded path it saw.
inline http::Handler naming(std::string name) {
  return [name](http::ResponseWriter& writer, http::Request& request) -> asio::awaitable<void> {
    return [](http::ResponseWriter& w, std::string text) -> asio::awaitable<void> {
      co_await w.write(text);
    }(writer, name + " " + request.path);
  };
}

// Its connections are dealt out in turn to `loops` event loops, each on a
// thread of its own, and balanced between them by `balance`, as the process
// does.
class TestServer {
 public:
  explicit TestServer(http::Handler handler, unsigned loops = 2, http::BalanceLimits balance = {})
      : loops_(loops, balance), server_(loops_.executors(), std::move(handler)) {
    if (server_.listen(0)) throw std::runtime_error("listen failed");
    asio::co_spawn(loops_.first(), server_.serve(), asio::detached);
    loops_.start();
  }
  ~TestServer() { loops_.stop(); }
  unsigned short port() const { return server_.port(); }

 private:
  http::EventLoops loops_;
  http::Server server_;
};

// A blocking client over one TCP connection to 127.0.0.1. No read waits
// longer than readDeadline: a server that never answers fails the test
// instead of stalling it.
class RawClient {
 public:
  static constexpr std::chrono::seconds readDeadline{10};

  explicit RawClient(unsigned short port) : socket_(io_) { connect(port); }
  // Holds its descriptor already, so that it can still connect where the
  // process has no descriptor left.
  RawClient() : socket_(io_, asio::ip::tcp::v4()) {}

  void connect(unsigned short port) {
    socket_.connect({asio::ip::make_address("127.0.0.1"), port});
    socket_.set_option(asio::ip::tcp::no_delay(true));
  }
  void send(std::string_view bytes) { asio::write(socket_, asio::buffer(bytes.data(), bytes.size())); }

  // Reads exactly n bytes, or fewer if the peer closes first.
  std::string readExactly(std::size_t n) {
    std::string out(n, '\0');
    std::size_t got = 0;
    asio::error_code ec;
    while (got < n && !ec) got += readSome(asio::buffer(out.data() + got, n - got), ec);
    out.resize(got);
    return out;
  }
  // Reads until the peer closes the connection.
  std::string readUntilClose() {
    std::string out;
    char buf[65536];
    for (;;) {
      asio::error_code ec;
      std::size_t got = readSome(asio::buffer(buf), ec);
      out.append(buf, got);
      if (ec) return out;
    }
  }
  // Reads one HTTP answer with a Content-Length (or none = empty body) head.
  std::string readHttpAnswer() {
    std::string out;
    while (out.find("\r\n\r\n") == std::string::npos) {
      std::string more = readExactly(1);
      if (more.empty()) return out;
      out += more;
    }
    std::size_t length = 0;
    auto at = out.find("\r\nContent-Length: ");
    if (at != std::string::npos) length = std::stoul(out.substr(at + 18));
    return out + readExactly(length);
  }
  // True when the peer has closed (reads return end of file) within the wait.
  bool closedWithin(std::chrono::milliseconds wait) {
    socket_.non_blocking(true);
    auto until = std::chrono::steady_clock::now() + wait;
    char c;
    while (std::chrono::steady_clock::now() < until) {
      asio::error_code ec;
      socket_.read_some(asio::buffer(&c, 1), ec);
      if (ec == asio::error::would_block) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        continue;
      }
      socket_.non_blocking(false);
      return ec == asio::error::eof || ec == asio::error::connection_reset;
    }
    socket_.non_blocking(false);
    return false;
  }
  void shutdownSend() { socket_.shutdown(asio::ip::tcp::socket::shutdown_send); }
  asio::ip::tcp::socket& socket() { return socket_; }

 private:
  // What one read gives, or timed_out (and a test failure) at the deadline.
  std::size_t readSome(asio::mutable_buffer buffer, asio::error_code& ec) {
    std::size_t got = 0;
    bool done = false;
    socket_.async_read_some(buffer, [&](asio::error_code error, std::size_t n) {
      ec = error;
      got = n;
      done = true;
    });
    io_.restart();
    io_.run_for(readDeadline);
    if (!done) {
      socket_.cancel();
      io_.restart();
      io_.run();
      if (ec == asio::error::operation_aborted) {
        ec = asio::error::timed_out;
        ADD_FAILURE() << "no answer within " << readDeadline.count() << " s";
      }
    }
    return got;
  }

  asio::io_context io_;
  asio::ip::tcp::socket socket_;
};

}  // namespace testing_support
