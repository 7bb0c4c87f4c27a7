#pragma once
// The listener and its accept loop: one coroutine per connection.

#include <chrono>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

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

// The warning for an accept that failed for now and is tried again after
// `delay`; the error's text comes as the fatal line's does.
std::string acceptRetryWarning(const std::error_code& error, std::chrono::milliseconds delay);

class Server {
 public:
  using Loop = asio::io_context::executor_type;

  // Each loop is run by one thread of its own. The listener and the accept
  // loop live on the first; each connection lives its whole life on one loop,
  // the next in turn. The writer of its warnings starts with it.
  Server(std::vector<Loop> loops, Handler handler);

  // Opens a dual-stack listener on the port (IPv4 only where IPv6 is missing);
  // port 0 picks a free one.
  std::optional<ListenFailure> listen(unsigned short port);
  unsigned short port() const;

  // Accepts until accepting fails for good; gives that error. Runs on the
  // first loop. Running out of descriptors or memory is waited out with a
  // warning, however long it lasts; the connections already open go on being
  // served. One connection's failure gets a warning and the next accept at
  // once.
  asio::awaitable<std::error_code> serve();

 private:
  asio::awaitable<std::error_code> acceptOne();

  std::vector<Loop> loops_;
  std::size_t nextLoop_ = 0;
  std::shared_ptr<const Handler> handler_;
  asio::ip::tcp::acceptor acceptor_;
};

}  // namespace http
