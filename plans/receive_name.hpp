#pragma once
// Reading a message on either plan channel.

#include <optional>
#include <string>
#include <string_view>

#include <asio/awaitable.hpp>

#include "plans/plan_messages.hpp"
#include "plans/plan_workers.hpp"
#include "ws/ws_connection.hpp"

namespace plans {

// Reads the next message and hands its value to `decode`: on a plan worker
// when it is large, where it holds up no other connection. True when the
// read worked and `decode` said ok.
template <typename Decode>
asio::awaitable<bool> receiveDecoded(ws::WsConnection& connection, Decode decode) {
  std::optional<std::string> value = co_await ws::wsReadValue(connection);
  if (!value) co_return false;
  // In place when small, so that a small message costs no hand-over.
  DecodeStatus status;
  if (value->size() <= largeDecodeBytes) {
    status = decode(std::string_view(*value));
  } else {
    status = co_await planJob(decodeWork(), [&] {
      return JobRun<DecodeStatus>::finished(decode(std::string_view(*value)));
    });
  }
  co_return status == DecodeStatus::ok;
}

// Reads the next message and merges the name it gives into `msg0`, which
// carries over from message to message. False when the channel must end: the
// read or the decode failed.
asio::awaitable<bool> receiveName(ws::WsConnection& connection, Mess& msg0);

}  // namespace plans
