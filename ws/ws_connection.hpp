#pragma once
// One upgraded WebSocket connection, owned by the channel that upgraded it,
// and the three things a channel does with it: read the next message into a
// decode, send a line list, close.
//
// A connection is used by one task only; its operations never overlap.

#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include <asio/awaitable.hpp>

#include "http/loop_balance.hpp"
#include "http/socket.hpp"
#include "json/json_encode.hpp"
#include "ws/ws_policy.hpp"
#include "ws/ws_reader.hpp"
#include "ws/ws_writer.hpp"

namespace ws {

template <typename Stream>
class BasicWsConnection {
 public:
  using executor_type = typename Stream::executor_type;

  // Allocates both buffers, once, for the connection's whole life.
  BasicWsConnection(Stream stream, const WsUpgradePolicy& policy)
      : stream_(std::move(stream)), reader_(policy.readBufferSize), writer_(policy.writeBufferSize) {}

  // The next data message's first JSON value, or the bytes held when their
  // syntax fails; nothing when the read failed (readFailure says why).
  asio::awaitable<std::optional<std::string>> readValue() { return reader_.readValue(stream_, writer_); }
  // One text message, sent as the rules of framing say. The error of a send
  // that failed now or earlier (sendFailure).
  asio::awaitable<std::error_code> sendText(std::string_view text) { return writer_.sendText(stream_, text); }
  // The same for lines held as one text, made a slice at a time as the peer
  // reads them when the text is long.
  asio::awaitable<std::error_code> sendLines(json::LineListEncoder text) {
    return writer_.sendLines(stream_, std::move(text));
  }

  // Every byte received so far has been read: the next read must wait.
  bool nothingUnread() const { return reader_.nothingUnread(); }
  std::error_code readFailure() const { return reader_.failure(); }
  std::error_code sendFailure() const { return writer_.failure(); }

  // Closes the TCP connection at once; no close frame.
  void close() {
    std::error_code ignored;
    stream_.close(ignored);
  }

  Stream& stream() { return stream_; }
  // Where the connection stands with the balance of loops.
  http::LoopTenant& tenant() { return tenant_; }

 private:
  Stream stream_;
  http::LoopTenant tenant_;
  WsReader<Stream> reader_;
  WsWriter<Stream> writer_;
};

// The server's: a connection over one of its sockets.
using WsConnection = BasicWsConnection<http::Socket>;

// Reads the next data message and hands its value to `decode`: nothing when
// the read failed. The rest of the message is skipped by the next read.
template <typename Stream, typename Decoded>
asio::awaitable<std::optional<Decoded>> wsReadMessage(BasicWsConnection<Stream>& connection,
                                                      Decoded (*decode)(std::string_view)) {
  std::optional<std::string> value = co_await connection.readValue();
  if (!value) co_return std::nullopt;
  co_return decode(*value);
}

// Encodes the lines and sends them as one text message.
template <typename Stream>
asio::awaitable<std::error_code> wsSendMessage(BasicWsConnection<Stream>& connection,
                                               const std::vector<std::string>& lines) {
  if (std::error_code failed = connection.sendFailure()) co_return failed;
  std::error_code unsent = co_await connection.sendText(json::encodeLineList(lines));
  co_return unsent;
}

template <typename Stream>
void wsClose(BasicWsConnection<Stream>& connection) {
  connection.close();
}

}  // namespace ws
