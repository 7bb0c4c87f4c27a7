#include "http/server.hpp"

#include <chrono>
#include <new>
#include <string>
#include <tuple>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/steady_timer.hpp>
#include <asio/ip/v6_only.hpp>
#include <asio/use_awaitable.hpp>

#include "http/accept_errors.hpp"
#include "http/connection.hpp"
#include "http/listener_options.hpp"
#include "http/log_line.hpp"
#include "http/system_error_text.hpp"

namespace http {

namespace {

using std::chrono::milliseconds;

// Whole seconds are shortened: 1000 gives "1s", 320 gives "320ms".
std::string delayText(milliseconds delay) {
  if (delay.count() % 1000 == 0) return std::to_string(delay.count() / 1000) + "s";
  return std::to_string(delay.count()) + "ms";
}

// Successive failures wait 5, 10, 20 and so on up to 640 ms, then 1000 ms each time.
milliseconds nextDelay(milliseconds delay) {
  if (delay.count() == 0) return milliseconds(5);
  return std::min(delay * 2, milliseconds(1000));
}

}  // namespace

Server::Server(std::vector<Loop> loops, Handler handler)
    : loops_(std::move(loops)),
      handler_(std::make_shared<const Handler>(std::move(handler))),
      acceptor_(loops_.front()) {
  startLineWriter();
}

std::optional<ListenFailure> Server::listen(unsigned short port) {
  std::error_code ec;
  asio::ip::tcp::endpoint endpoint(asio::ip::tcp::v6(), port);
  acceptor_.open(endpoint.protocol(), ec);
  if (!ec) acceptor_.set_option(asio::ip::v6_only(false), ec);
  if (ec) {
    // No IPv6 here: IPv4 alone.
    if (acceptor_.is_open()) acceptor_.close();
    endpoint = asio::ip::tcp::endpoint(asio::ip::tcp::v4(), port);
    acceptor_.open(endpoint.protocol(), ec);
    if (ec) return ListenFailure{"socket", ec};
  }
  setListenerOptions(acceptor_);
  acceptor_.bind(endpoint, ec);
  if (ec) return ListenFailure{"bind", ec};
  acceptor_.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) return ListenFailure{"listen", ec};
  return std::nullopt;
}

// Asks the socket itself, so the port the system picked for a request of 0 is reported.
unsigned short Server::port() const { return acceptor_.local_endpoint().port(); }

// One accept, and the connection's own task.
asio::awaitable<std::error_code> Server::acceptOne() {
  using asio::experimental::as_tuple;
  // The socket is made on its loop, so its readiness, its timers and its
  // coroutine all run on that loop's one thread.
  Loop loop = loops_[nextLoop_];
  // The turn advances before the accept completes, so a failed accept uses one up too.
  nextLoop_ = (nextLoop_ + 1) % loops_.size();
  auto accepted = co_await acceptor_.async_accept(loop, as_tuple(asio::use_awaitable));
  std::error_code error = std::get<0>(accepted);
  if (error) co_return error;
  auto& socket = std::get<1>(accepted);
  // Answers go out in one gathered write or in whole frames: Nagle would hold
  // a reply's last piece back until the peer's delayed ACK, up to 40 ms.
  std::error_code ignored;
  socket.set_option(asio::ip::tcp::no_delay(true), ignored);
  asio::co_spawn(loop, serveConnection(std::move(socket), handler_), asio::detached);
  co_return std::error_code{};
}

asio::awaitable<std::error_code> Server::serve() {
  using asio::experimental::as_tuple;
  milliseconds delay(0);
  for (;;) {
    std::error_code error;
    try {
      error = co_await acceptOne();
    } catch (const std::bad_alloc&) {
      error = asio::error::no_memory;
    }
    if (!error) {
      delay = milliseconds(0);
      continue;
    }
    if (!isTemporaryAcceptError(error)) co_return error;
    // A burst of peers that reset before they were accepted fails as many
    // accepts: waiting after each would keep everyone else out meanwhile.
    if (isConnectionAcceptError(error)) {
      logLine(acceptRetryWarning(error, milliseconds(0)));
      continue;
    }
    delay = nextDelay(delay);
    logLine(acceptRetryWarning(error, delay));
    asio::steady_timer timer(acceptor_.get_executor(), delay);
    co_await timer.async_wait(as_tuple(asio::use_awaitable));
  }
}

std::string acceptRetryWarning(const std::error_code& error, milliseconds delay) {
  return "http: Accept error: " + systemErrorText(error) + "; retrying in " + delayText(delay);
}

std::string serveFailureText(std::exception_ptr thrown, std::error_code error) {
  // An exception_ptr can't be inspected directly; rethrowing it is the way to reach its text.
  if (thrown) {
    try {
      std::rethrow_exception(thrown);
    } catch (const std::exception& e) {
      return e.what();
    } catch (...) {
      return "unknown exception";
    }
  }
  return systemErrorText(error);
}

}  // namespace http
