#include "plans/receive_name.hpp"

#include <utility>

#include "channel/json.hpp"

namespace plans {

asio::awaitable<bool> receiveName(channel::WsConnection& connection, channel::Mess& msg0) {
  bool received = co_await receiveDecoded(connection, [&msg0](std::string_view value) {
    channel::DecodedName name = channel::decodeName(value);
    const channel::DecodeStatus decoded = name.status;
    if (decoded == channel::DecodeStatus::ok) channel::mergeInto(msg0, std::move(name));
    return decoded;
  });
  co_return received;
}

}  // namespace plans
