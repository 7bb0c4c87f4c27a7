#pragma once
// Decoding a message's value on either plan channel.

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

#include <asio/awaitable.hpp>

#include "base/blocking_work.hpp"
#include "plans/plan_messages.hpp"

namespace plans {

// Up to this many bytes a decode takes less time than handing it over.
inline constexpr std::size_t largeDecodeBytes = 64 * 1024;

// Decodes take a core each while they run; two leave the event loops theirs.
inline base::Workers& decodeWork() {
  static base::Workers& workers = *new base::Workers({2, 2, std::chrono::milliseconds(0), "plan-decode"});
  return workers;
}

// Hands the value to `decode`: in place when small, so that a small message
// costs no hand-over; on a plan worker when large, where it holds up no
// other connection.
template <typename Decode>
asio::awaitable<DecodeStatus> decodeMessage(std::string value, Decode decode) {
  if (value.size() <= largeDecodeBytes) co_return decode(std::string_view(value));
  DecodeStatus status = co_await base::blockingJob(decodeWork(), [&] {
    return base::JobRun<DecodeStatus>::finished(decode(std::string_view(value)));
  });
  co_return status;
}

// Merges the name the message gives into `msg0`, which carries over from
// message to message. False when the channel must end: the decode failed.
inline asio::awaitable<bool> takeName(std::string value, Mess& msg0) {
  DecodeStatus status = co_await decodeMessage(std::move(value), [&msg0](std::string_view payload) {
    DecodedName name = decodeName(payload);
    const DecodeStatus decoded = name.status;
    if (decoded == DecodeStatus::ok) mergeInto(msg0, std::move(name));
    return decoded;
  });
  co_return status == DecodeStatus::ok;
}

}  // namespace plans
