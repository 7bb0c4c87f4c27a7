#pragma once
// Why a read or a send on a WebSocket connection failed, where the system
// gave no error of its own.

#include <string>
#include <system_error>
#include <type_traits>

namespace ws {

enum class WsError {
  closedByPeer = 1,      // a close frame came: the read fails after the reply
  protocolError,         // a frame broke a rule; a close frame named it
  lengthTopBitSet,       // a 64-bit frame length with its top bit set
  messageTooLong,        // the value of a message passed our bound
  pongNotWritten,        // a ping's reply could not be written
  controlReplyTimedOut,  // a control reply was not taken within its second
  closeSent,             // the send failure once a close frame is written
};

class WsErrorCategory final : public std::error_category {
 public:
  const char* name() const noexcept override { return "websocket"; }
  std::string message(int value) const override {
    switch (static_cast<WsError>(value)) {
      case WsError::closedByPeer: return "closed by the peer";
      case WsError::protocolError: return "protocol error";
      case WsError::lengthTopBitSet: return "frame length has its top bit set";
      case WsError::messageTooLong: return "message value longer than the bound";
      case WsError::pongNotWritten: return "pong not written";
      case WsError::controlReplyTimedOut: return "control frame not written within 1s";
      case WsError::closeSent: return "close frame sent";
    }
    return "websocket error";
  }
};

inline const std::error_category& wsErrorCategory() {
  static const WsErrorCategory category;
  return category;
}

inline std::error_code make_error_code(WsError error) { return {static_cast<int>(error), wsErrorCategory()}; }

}  // namespace ws

template <>
struct std::is_error_code_enum<ws::WsError> : std::true_type {};
