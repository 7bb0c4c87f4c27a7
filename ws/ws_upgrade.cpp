#include "ws/ws_upgrade.hpp"

#include <utility>

#include <asio/experimental/as_tuple.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>

#include "ws/ws_handshake.hpp"

namespace ws {

namespace {

std::string switchingProtocols(std::string_view accept) {
  std::string response =
      "HTTP/1.1 101 Switching Protocols\r\n"
      "Upgrade: websocket\r\n"
      "Connection: Upgrade\r\n"
      "Sec-WebSocket-Accept: ";
  response += accept;
  response += "\r\n\r\n";
  return response;
}

}  // namespace

asio::awaitable<std::optional<WsConnection>> wsUpgrade(http::ResponseWriter& writer, http::Request& request) {
  if (std::optional<http::Answer> refusal = upgradeRefusal(request)) {
    co_await writer.answer(*refusal);
    co_return std::nullopt;
  }

  // The request's views die at the takeover: make the answer first.
  std::string response = switchingProtocols(acceptValue(*request.header("Sec-WebSocket-Key")));
  std::optional<http::Takeover> takeover = writer.takeOver();
  if (!takeover) {
    co_await writer.answer(http::Answer::upgradeFailed);
    co_return std::nullopt;
  }

  asio::error_code ignored;
  if (takeover->bytesPastHead) {
    // The peer sent before it saw our answer: those bytes stay with the HTTP
    // service's buffer, so the connection cannot be read correctly.
    takeover->socket.close(ignored);
    co_return std::nullopt;
  }
  auto [error, written] = co_await asio::async_write(takeover->socket, asio::buffer(response),
                                                     asio::experimental::as_tuple(asio::use_awaitable));
  if (error) {
    takeover->socket.close(ignored);
    co_return std::nullopt;
  }
  co_return WsConnection(std::move(takeover->socket), wsUpgrader);
}

}  // namespace ws
