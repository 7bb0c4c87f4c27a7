#include "plans/receive_name.hpp"

#include <optional>
#include <string>

#include "channel/json.hpp"
#include "plans/plan_workers.hpp"

namespace plans {

asio::awaitable<bool> receiveName(channel::WsConnection& connection, channel::Mess& msg0) {
  std::optional<std::string> value = co_await channel::wsReadValue(connection);
  if (!value) co_return false;
  channel::DecodeStatus status = co_await decodeAside(value->size(), [&] {
    channel::DecodedName name = channel::decodeName(*value);
    const channel::DecodeStatus decoded = name.status;
    if (decoded == channel::DecodeStatus::ok) channel::mergeInto(msg0, std::move(name));
    return decoded;
  });
  co_return status == channel::DecodeStatus::ok;
}

}  // namespace plans
