#include "plans/receive_name.hpp"

#include <utility>

#include "plans/plan_messages.hpp"

namespace plans {

asio::awaitable<bool> receiveName(ws::WsConnection& connection, Mess& msg0) {
  bool received = co_await receiveDecoded(connection, [&msg0](std::string_view value) {
    DecodedName name = decodeName(value);
    const DecodeStatus decoded = name.status;
    if (decoded == DecodeStatus::ok) mergeInto(msg0, std::move(name));
    return decoded;
  });
  co_return received;
}

}  // namespace plans
