#pragma once
// Reading a name message on either plan channel.

#include <asio/awaitable.hpp>

#include "channel/records.hpp"
#include "channel/ws_connection.hpp"

namespace plans {

// Reads the next message and merges the name it gives into `msg0`, which
// carries over from message to message. False when the channel must end: the
// read or the decode failed.
asio::awaitable<bool> receiveName(channel::WsConnection& connection, channel::Mess& msg0);

}  // namespace plans
