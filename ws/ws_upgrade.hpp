#pragma once
// The server side of the opening handshake: refuse with an HTTP answer, or
// write "101 Switching Protocols" on the taken-over connection.

#include <optional>

#include <asio/awaitable.hpp>

#include "http/request.hpp"
#include "http/response_writer.hpp"
#include "ws/ws_connection.hpp"

namespace ws {

// The connection, open; or nothing, when the peer has been answered with a
// refusal or its connection closed: the caller returns at once and closes
// nothing.
asio::awaitable<std::optional<WsConnection>> wsUpgrade(http::ResponseWriter& writer, http::Request& request);

}  // namespace ws
