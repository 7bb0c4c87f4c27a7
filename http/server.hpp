#pragma once
// The listener and its accept loop: one coroutine per connection.

#include <exception>
#include <memory>
#include <optional>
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

// What ended serving, for the fatal line: the text of the exception that
// escaped the accept loop, else the error it gave.
std::string serveFailureText(std::exception_ptr thrown, std::error_code error);

class Server {
 public:
  Server(asio::io_context& io, Handler handler);

  // Opens a dual-stack listener on the port (IPv4 only where IPv6 is missing);
  // port 0 picks a free one.
  std::optional<ListenFailure> listen(unsigned short port);
  unsigned short port() const;

  // Accepts until accepting fails for good; gives that error. Running out
  // of descriptors or memory is waited out with a warning, however long it
  // lasts; the connections already open go on being served.
  asio::awaitable<std::error_code> serve();

 private:
  asio::awaitable<std::error_code> acceptOne();

  asio::io_context& io_;
  std::shared_ptr<const Handler> handler_;
  asio::ip::tcp::acceptor acceptor_;
};

}  // namespace http
