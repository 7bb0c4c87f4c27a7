#pragma once
// The server side of the opening handshake: refuse with an HTTP answer, or
// write "101 Switching Protocols" on the taken-over connection.

#include <optional>
#include <string>
#include <system_error>
#include <utility>

#include <asio/awaitable.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>

#include "http/request.hpp"
#include "http/response_writer.hpp"
#include "ws/ws_connection.hpp"
#include "ws/ws_handshake.hpp"

namespace ws {

// The connection, open; or nothing, when the peer has been answered with a
// refusal or its connection closed: the caller returns at once and closes
// nothing.
template <typename Stream>
asio::awaitable<std::optional<BasicWsConnection<Stream>>> wsUpgrade(http::BasicResponseWriter<Stream>& writer,
                                                                    http::Request& request) {
  if (std::optional<http::Answer> refusal = upgradeRefusal(request)) {
    co_await writer.answer(*refusal);
    co_return std::nullopt;
  }

  // The request's views die at the takeover: make the answer first.
  std::string response = switchingProtocols(*request.header("Sec-WebSocket-Key"));
  std::optional<http::BasicTakeover<Stream>> takeover = writer.takeOver();
  if (!takeover) {
    co_await writer.answer(http::Answer::upgradeFailed);
    co_return std::nullopt;
  }

  std::error_code ignored;
  if (takeover->bytesPastHead) {
    // The peer sent before it saw our answer: those bytes stay with the HTTP
    // service's buffer, so the connection cannot be read correctly.
    takeover->stream.close(ignored);
    co_return std::nullopt;
  }
  auto [error, written] = co_await asio::async_write(takeover->stream, asio::buffer(response),
                                                     asio::experimental::as_tuple(asio::use_awaitable));
  if (error) {
    takeover->stream.close(ignored);
    co_return std::nullopt;
  }
  co_return BasicWsConnection<Stream>(std::move(takeover->stream), wsUpgrader);
}

}  // namespace ws
