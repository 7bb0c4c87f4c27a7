#pragma once
// The listener and its accept loop: one coroutine per connection.

#include <memory>
#include <string>
#include <system_error>

#include <asio/awaitable.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>

#include "http/handler.hpp"

namespace http {

// Why the listener could not be opened: the failing system step and its error.
struct ListenFailure {
  std::string step;  // "socket", "bind" or "listen"
  std::error_code error;
};

class Server {
 public:
  Server(asio::io_context& io, Handler handler);

  // Opens a dual-stack listener on the port (IPv4 only where IPv6 is missing);
  // port 0 picks a free one.
  std::optional<ListenFailure> listen(unsigned short port);
  unsigned short port() const;

  // Accepts until accepting fails for good; gives that error.
  asio::awaitable<std::error_code> serve();

 private:
  asio::io_context& io_;
  std::shared_ptr<const Handler> handler_;
  asio::ip::tcp::acceptor acceptor_;
};

}  // namespace http
