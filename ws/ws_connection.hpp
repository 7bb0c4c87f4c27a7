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
#include <vector>

#include <asio/awaitable.hpp>
#include <asio/ip/tcp.hpp>

#include "json/json_encode.hpp"
#include "ws/ws_policy.hpp"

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
  std::optional<std::string> readFailure;  // once set, every read fails with it
  std::optional<std::string> sendFailure;  // a write failure, or closeSent
};

// The send failure once a close frame has been written.
inline constexpr std::string_view wsCloseSent = "close frame sent";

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

// Encodes the lines and sends them as one text message. False when the send
// failed now or earlier (connection.sendFailure says why).
asio::awaitable<bool> wsSendMessage(WsConnection& connection, const std::vector<std::string>& lines);
// The same for a reply encoded already (encodeLineList), by a caller that
// encodes it elsewhere.
asio::awaitable<bool> wsSendText(WsConnection& connection, std::string_view text);

// The same for lines held as one text (LineListEncoder), made a slice at a
// time as the peer reads them when the text is long.
inline constexpr std::size_t wsSliceBytes = 16 * 1024;
asio::awaitable<bool> wsSendLines(WsConnection& connection, json::LineListEncoder text);

// Closes the TCP connection at once; no close frame.
void wsClose(WsConnection& connection);

}  // namespace ws
