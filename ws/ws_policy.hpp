#pragma once
// The one upgrade policy of the process. Every upgrade of both channels uses
// it; nothing in it is set per request, so it is a constant.

#include <cstddef>

#include "http/request.hpp"

namespace ws {

bool sameOrigin(const http::Request& request);

struct WsUpgradePolicy {
  std::size_t readBufferSize;   // per connection; invisible to the peer
  std::size_t writeBufferSize;  // payload bytes per outgoing data frame
  bool (*checkOrigin)(const http::Request& request);
  // No subprotocols, no extensions, no handshake time limit.
};

inline constexpr WsUpgradePolicy wsUpgrader{1024, 1024, &sameOrigin};

}  // namespace ws
