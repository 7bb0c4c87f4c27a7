#pragma once
// The save channel: plans arrive in rounds of seven messages (menu, name,
// five meal lists) and each complete round becomes a plan file. The channel
// never answers; it ends at the first message it cannot read or decode.

#include <asio/awaitable.hpp>

#include "http/request.hpp"
#include "http/response_writer.hpp"

namespace plans {

asio::awaitable<void> WsEndpoint(http::ResponseWriter& writer, http::Request& request);

}  // namespace plans
