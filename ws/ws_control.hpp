#pragma once
// Control replies (pong, close) written from inside a read.

#include <cstdint>
#include <string>

#include <asio/awaitable.hpp>

#include "ws/ws_connection.hpp"

namespace ws {

// Writes one unmasked FIN frame within a second. The send failure, set now
// when it cannot be written, or earlier. A written close frame sets the
// close-sent mark.
asio::awaitable<std::error_code> wsWriteControl(WsConnection& connection, std::uint8_t opcode, std::string payload);

}  // namespace ws
