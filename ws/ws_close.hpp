#pragma once
// What the server answers to a close frame from the peer, and the close frame
// that names a protocol error. Pure functions over payload bytes.

#include <cstdint>
#include <string>
#include <string_view>

namespace ws {

inline constexpr std::uint16_t wsProtocolErrorCode = 1002;

// Codes a peer may send: 1000-1003, 1007-1013, 3000-4999.
bool validCloseCode(std::uint16_t code);

// Status 1002 and the fault text, cut to the 125 bytes a control frame holds.
std::string protocolErrorPayload(std::string_view faults);

struct WsCloseReply {
  std::string payload;        // of the close frame to send back
  std::string protocolError;  // the fault, empty when the close was well-formed
};

// The reply to a close frame with this (unmasked) payload: no status for no
// status, the echo of a valid code, or a protocol error.
WsCloseReply closeReplyFor(std::string_view payload);

}  // namespace ws
