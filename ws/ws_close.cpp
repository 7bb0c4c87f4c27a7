#include "ws/ws_close.hpp"

#include "base/utf8.hpp"

namespace ws {

bool validCloseCode(std::uint16_t code) {
  return (code >= 1000 && code <= 1003) || (code >= 1007 && code <= 1013) || (code >= 3000 && code <= 4999);
}

std::string protocolErrorPayload(std::string_view faults) {
  std::string payload{static_cast<char>(wsProtocolErrorCode >> 8), static_cast<char>(wsProtocolErrorCode & 0xFF)};
  payload += faults;
  if (payload.size() > 125) payload.resize(125);
  return payload;
}

WsCloseReply closeReplyFor(std::string_view payload) {
  if (payload.size() < 2) return {};
  auto code = static_cast<std::uint16_t>((static_cast<unsigned char>(payload[0]) << 8) |
                                         static_cast<unsigned char>(payload[1]));
  std::string fault;
  if (!validCloseCode(code))
    fault = "bad close code " + std::to_string(code);
  else if (!base::isValidUtf8(payload.substr(2)))
    fault = "invalid utf8 payload in close frame";
  if (!fault.empty()) return {protocolErrorPayload(fault), fault};
  return {std::string(payload.substr(0, 2)), ""};
}

}  // namespace ws
