#include "ws/ws_upgrade.hpp"

#include <utility>

#include <asio/experimental/as_tuple.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>

#include "http/stock_answers.hpp"
#include "ws/ws_handshake.hpp"

namespace ws {

namespace {

asio::awaitable<WsUpgradeResult> refuse(http::ResponseWriter& writer, int status, std::string failure) {
  std::string body(http::reasonPhrase(status));
  body += '\n';
  writer.setHeader("Sec-Websocket-Version", "13");
  writer.setHeader("Content-Type", "text/plain; charset=utf-8");
  writer.setHeader("X-Content-Type-Options", "nosniff");
  writer.writeHeader(status);
  co_await writer.write(body);
  co_return WsUpgradeResult{std::nullopt, std::move(failure)};
}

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

asio::awaitable<WsUpgradeResult> wsUpgrade(http::ResponseWriter& writer, http::Request& request) {
  if (std::optional<WsRefusal> refusal = upgradeRefusal(request)) {
    WsUpgradeResult refused = co_await refuse(writer, refusal->status, std::string(refusal->failure));
    co_return refused;
  }

  // The request's views die at the takeover: make the answer first.
  std::string response = switchingProtocols(acceptValue(*request.header("Sec-WebSocket-Key")));
  std::optional<http::Takeover> takeover = writer.takeOver();
  if (!takeover) {
    WsUpgradeResult refused = co_await refuse(writer, 500, "connection not taken over");
    co_return refused;
  }

  asio::error_code ignored;
  if (takeover->bytesPastHead) {
    // The peer sent before it saw our answer: those bytes stay with the HTTP
    // service's buffer, so the connection cannot be read correctly.
    takeover->socket.close(ignored);
    co_return WsUpgradeResult{std::nullopt, "bytes received before the upgrade"};
  }
  auto [error, written] = co_await asio::async_write(takeover->socket, asio::buffer(response),
                                                     asio::experimental::as_tuple(asio::use_awaitable));
  if (error) {
    takeover->socket.close(ignored);
    co_return WsUpgradeResult{std::nullopt, "101 not written: " + error.message()};
  }
  co_return WsUpgradeResult{WsConnection(std::move(takeover->socket), wsUpgrader), ""};
}

}  // namespace ws
