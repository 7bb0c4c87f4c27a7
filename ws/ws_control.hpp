#pragma once
// Control replies (pong, close) written from inside a read.

#include <cstdint>
#include <string>

#include <asio/awaitable.hpp>

#include "ws/ws_connection.hpp"

namespace ws {

// Writes one unmasked FIN frame within a second. False, with the send
// failure set, when it cannot be written; also false at once when an earlier
// send failed. A written close frame sets the close-sent mark.
asio::awaitable<bool> wsWriteControl(WsConnection& connection, std::uint8_t opcode, std::string payload);

}  // namespace ws
