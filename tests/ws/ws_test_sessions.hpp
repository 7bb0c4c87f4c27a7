#pragma once
// Server sides for the WebSocket tests: what a channel does on an open
// connection, and a server that accepts one TCP connection and runs one of
// them without any HTTP in between.

#include <future>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>
#include <asio/use_awaitable.hpp>

#include "json/json_encode.hpp"
#include "ws/ws_connection.hpp"

namespace ws_test {

// What a session saw, for the test to check after `done`.
struct Outcome {
  std::error_code readFailure;
  std::error_code sendFailure;
  bool laterSendSucceeded = false;
  std::promise<void> done;
};

using Session = asio::awaitable<void> (*)(ws::WsConnection, Outcome*);

template <typename Connection>
void finish(Connection& connection, Outcome* outcome) {
  ws::wsClose(connection);
  if (!outcome) return;
  outcome->readFailure = connection.readFailure();
  outcome->sendFailure = connection.sendFailure();
  outcome->done.set_value();
}

// The one decode these sessions need: the text of a name message as the
// tests send it, {"Greeting":"TEXT"} with no escapes, or null for no name;
// nothing for anything else.
inline std::optional<std::string> greetingOf(std::string_view value) {
  if (value == "null") return std::string();
  constexpr std::string_view before = "{\"Greeting\":\"";
  constexpr std::string_view after = "\"}";
  if (!value.starts_with(before) || !value.ends_with(after) || value.size() < before.size() + after.size())
    return std::nullopt;
  return std::string(value.substr(before.size(), value.size() - before.size() - after.size()));
}

// Replies to each name message with a list of that one name; ends at the
// first read or decode that fails, as the channels do.
template <typename Connection>
asio::awaitable<void> echoNames(Connection connection, Outcome* outcome) {
  for (;;) {
    std::optional<std::optional<std::string>> name = co_await ws::wsReadMessage(connection, &greetingOf);
    if (!name || !*name) break;
    std::vector<std::string> reply{**name};
    co_await ws::wsSendMessage(connection, reply);
  }
  finish(connection, outcome);
}

// A list whose encoding is exactly `length` bytes long (3, or 5 and more).
inline std::vector<std::string> listEncodedAs(std::size_t length) {
  if (length == 3) return {};
  return {std::string(length - 5, 'a')};
}

// Each name message holds a length in decimal; the reply's text has that
// length. Sent as the load channel sends, its lines joined.
template <typename Connection>
asio::awaitable<void> repliesOfLength(Connection connection, Outcome* outcome) {
  for (;;) {
    std::optional<std::optional<std::string>> name = co_await ws::wsReadMessage(connection, &greetingOf);
    if (!name || !*name) break;
    std::string joined;
    for (const std::string& line : listEncodedAs(std::stoul(**name))) joined += line + '\n';
    co_await connection.sendLines(json::LineListEncoder(joined));
  }
  finish(connection, outcome);
}

// Reads one message, then waits for the peer to go, then sends until a send
// fails, then once more.
template <typename Connection>
asio::awaitable<void> sendAfterPeerGone(Connection connection, Outcome* outcome) {
  co_await ws::wsReadMessage(connection, &greetingOf);
  co_await ws::wsReadMessage(connection, &greetingOf);
  std::vector<std::string> reply{std::string(100000, 'x')};
  for (int attempt = 0; attempt < 1000; ++attempt) {
    std::error_code unsent = co_await ws::wsSendMessage(connection, reply);
    if (unsent) break;
  }
  std::error_code firstFailure = connection.sendFailure();
  std::error_code later = co_await ws::wsSendMessage(connection, reply);
  outcome->laterSendSucceeded = !later;
  if (connection.sendFailure() != firstFailure) outcome->laterSendSucceeded = true;
  finish(connection, outcome);
}

inline asio::awaitable<void> acceptOne(asio::io_context* io, asio::ip::tcp::acceptor* acceptor, Session session,
                                       Outcome* outcome) {
  auto [error, socket] = co_await acceptor->async_accept(io->get_executor(), asio::experimental::as_tuple(asio::use_awaitable));
  if (error) co_return;
  ws::WsConnection connection(std::move(socket), ws::wsUpgrader);
  co_await session(std::move(connection), outcome);
}

// Accepts one loopback connection and runs the session on it.
class SessionServer {
 public:
  explicit SessionServer(Session session)
      : acceptor_(io_, asio::ip::tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0)) {
    asio::co_spawn(io_, acceptOne(&io_, &acceptor_, session, &outcome), asio::detached);
    thread_ = std::thread([this] { io_.run(); });
  }
  ~SessionServer() {
    io_.stop();
    thread_.join();
  }
  unsigned short port() const { return acceptor_.local_endpoint().port(); }

  // Waits until the session has ended.
  bool ended(std::chrono::seconds wait = std::chrono::seconds(10)) {
    return ended_.wait_for(wait) == std::future_status::ready;
  }

  Outcome outcome;
  std::future<void> ended_ = outcome.done.get_future();

 private:
  asio::io_context io_;
  asio::ip::tcp::acceptor acceptor_;
  std::thread thread_;
};

}  // namespace ws_test
