#include "http/server.hpp"

#include <chrono>
#include <string>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/steady_timer.hpp>
#include <asio/ip/v6_only.hpp>
#include <asio/strand.hpp>
#include <asio/use_awaitable.hpp>

#include "http/connection.hpp"
#include "http/log_line.hpp"

namespace http {

namespace {

using std::chrono::milliseconds;

// Errors after which accepting may work again later.
bool isTemporaryAcceptError(const std::error_code& ec) {
  return ec == std::errc::too_many_files_open || ec == std::errc::too_many_files_open_in_system ||
         ec == std::errc::no_buffer_space || ec == std::errc::not_enough_memory ||
         ec == std::errc::connection_aborted || ec == std::errc::connection_reset ||
         ec == std::errc::interrupted || ec == std::errc::resource_unavailable_try_again ||
         ec == std::errc::timed_out || ec == std::errc::protocol_error;
}

std::string delayText(milliseconds delay) {
  if (delay.count() % 1000 == 0) return std::to_string(delay.count() / 1000) + "s";
  return std::to_string(delay.count()) + "ms";
}

milliseconds nextDelay(milliseconds delay) {
  if (delay.count() == 0) return milliseconds(5);
  return std::min(delay * 2, milliseconds(1000));
}

}  // namespace

Server::Server(asio::io_context& io, Handler handler)
    : io_(io), handler_(std::make_shared<const Handler>(std::move(handler))), acceptor_(io) {}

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
  acceptor_.set_option(asio::ip::tcp::acceptor::reuse_address(true), ec);
  acceptor_.bind(endpoint, ec);
  if (ec) return ListenFailure{"bind", ec};
  acceptor_.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) return ListenFailure{"listen", ec};
  return std::nullopt;
}

unsigned short Server::port() const { return acceptor_.local_endpoint().port(); }

asio::awaitable<std::error_code> Server::serve() {
  using asio::experimental::as_tuple;
  milliseconds delay(0);
  for (;;) {
    // Each connection runs on a strand of its own, so its coroutine and the
    // timers it races never run at the same time on two threads.
    auto [ec, socket] =
        co_await acceptor_.async_accept(asio::make_strand(io_), as_tuple(asio::use_awaitable));
    if (!ec) {
      delay = milliseconds(0);
      auto executor = socket.get_executor();
      asio::co_spawn(executor, serveConnection(std::move(socket), handler_), asio::detached);
      continue;
    }
    if (!isTemporaryAcceptError(ec)) co_return ec;
    delay = nextDelay(delay);
    logLine("http: Accept error: " + ec.message() + "; retrying in " + delayText(delay));
    asio::steady_timer timer(io_, delay);
    co_await timer.async_wait(as_tuple(asio::use_awaitable));
  }
}

}  // namespace http
