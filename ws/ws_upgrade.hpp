#pragma once
// The server side of the opening handshake: refuse with an HTTP answer, or
// write "101 Switching Protocols" on the taken-over connection.

#include <optional>
#include <string>

#include <asio/awaitable.hpp>

#include "http/request.hpp"
#include "http/response_writer.hpp"
#include "ws/ws_connection.hpp"

namespace ws {

struct WsUpgradeResult {
  std::optional<WsConnection> connection;  // set when the connection is open
  std::string failure;                     // why not; for the caller only
};

// On failure the peer has been answered, or its connection closed; the
// caller returns at once and closes nothing.
asio::awaitable<WsUpgradeResult> wsUpgrade(http::ResponseWriter& writer, http::Request& request);

}  // namespace ws
