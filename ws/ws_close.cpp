#include "ws/ws_close.hpp"

#include <cstddef>

namespace ws {

bool validCloseCode(std::uint16_t code) {
  return (code >= 1000 && code <= 1003) || (code >= 1007 && code <= 1013) || (code >= 3000 && code <= 4999);
}

namespace {

// Length of the UTF-8 sequence that starts at bytes[at], 0 if it is not well-formed
// (RFC 3629: no overlong forms, no surrogates, nothing above U+10FFFF).
std::size_t utf8SequenceLength(std::string_view bytes, std::size_t at) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
  unsigned char lead = byte(at);
  if (lead < 0x80) return 1;
  std::size_t length;
  unsigned char low = 0x80, high = 0xBF;  // allowed range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (at + length > bytes.size()) return 0;
  if (byte(at + 1) < low || byte(at + 1) > high) return 0;
  for (std::size_t i = 2; i < length; ++i)
    if (byte(at + i) < 0x80 || byte(at + i) > 0xBF) return 0;
  return length;
}

}  // namespace

bool validUtf8(std::string_view bytes) {
  for (std::size_t at = 0; at < bytes.size();) {
    std::size_t length = utf8SequenceLength(bytes, at);
    if (length == 0) return false;
    at += length;
  }
  return true;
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
  else if (!validUtf8(payload.substr(2)))
    fault = "invalid utf8 payload in close frame";
  if (!fault.empty()) return {protocolErrorPayload(fault), fault};
  return {std::string(payload.substr(0, 2)), ""};
}

}  // namespace ws
