#pragma once
// The load channel: every name message is answered with the lines of that
// plan's file, in order, or the empty list when it cannot be read. It ends
// at the first message it cannot read or decode.

#include <asio/awaitable.hpp>

#include "http/request.hpp"
#include "http/response_writer.hpp"

namespace plans {

asio::awaitable<void> WsEndpoint2(http::ResponseWriter& writer, http::Request& request);

}  // namespace plans
