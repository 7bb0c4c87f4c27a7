#pragma once
// One upgraded WebSocket connection and the three things a channel does with
// it: read the next message into a decode, send a line list, close.
//
// A connection is used by one task only; its operations never overlap.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <type_traits>
#include <vector>

#include <asio/awaitable.hpp>
#include <asio/ip/tcp.hpp>

#include "json/json_encode.hpp"
#include "ws/ws_policy.hpp"

namespace ws {

// Why a read or a send on a connection failed, where the system gave no
// error of its own.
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

namespace ws {

struct WsConnection {
  static constexpr std::size_t frameHeaderRoom = 14;  // the longest frame header
  // Our bound: a message may hold this much payload before its value must be
  // complete, so a peer cannot make us hold an endless value.
  static constexpr std::size_t maxHeldPayload = 64u << 20;

  // Allocates both buffers, once, for the connection's whole life.
  WsConnection(asio::ip::tcp::socket socket, const WsUpgradePolicy& policy);

  asio::ip::tcp::socket socket;
  std::vector<char> readBuffer;           // policy.readBufferSize bytes
  std::size_t readStart = 0;              // unconsumed bytes are [readStart, readEnd)
  std::size_t readEnd = 0;
  std::vector<std::uint8_t> frameBuffer;  // frameHeaderRoom + policy.writeBufferSize bytes
  bool inProgress = false;                // a fragmented message awaits its final frame
  std::uint64_t unreadRest = 0;           // payload of the current frame not read yet
  std::error_code readFailure;  // once set, every read fails with it
  std::error_code sendFailure;  // a write failure, or closeSent
};

// Reads the next data message and gives the bytes to decode: its first JSON
// value, or the bytes held when their syntax fails. Nothing when the read
// failed (connection.readFailure says why). The rest of the message is
// skipped by the next read.
asio::awaitable<std::optional<std::string>> wsReadValue(WsConnection& connection);

template <typename Decoded>
asio::awaitable<std::optional<Decoded>> wsReadMessage(WsConnection& connection,
                                                      Decoded (*decode)(std::string_view)) {
  std::optional<std::string> value = co_await wsReadValue(connection);
  if (!value) co_return std::nullopt;
  co_return decode(*value);
}

// Whether every byte received so far has been read: the next read must
// wait for the peer.
inline bool wsNothingUnread(const WsConnection& connection) {
  return connection.readStart == connection.readEnd;
}

// Encodes the lines and sends them as one text message. The error of a send
// that failed now or earlier, which is the connection's send failure.
asio::awaitable<std::error_code> wsSendMessage(WsConnection& connection, const std::vector<std::string>& lines);
// The same for a reply encoded already (encodeLineList), by a caller that
// encodes it elsewhere.
asio::awaitable<std::error_code> wsSendText(WsConnection& connection, std::string_view text);

// The same for lines held as one text (LineListEncoder), made a slice at a
// time as the peer reads them when the text is long.
inline constexpr std::size_t wsSliceBytes = 16 * 1024;
asio::awaitable<std::error_code> wsSendLines(WsConnection& connection, json::LineListEncoder text);

// Closes the TCP connection at once; no close frame.
void wsClose(WsConnection& connection);

}  // namespace ws
