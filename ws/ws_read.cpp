// Reading a message: frame headers and their faults, control frames between
// data frames, and the payload fed to the JSON scanner until the first value
// is complete.

#include <algorithm>
#include <cstring>

#include <asio/experimental/as_tuple.hpp>
#include <asio/use_awaitable.hpp>

#include "json/json_scanner.hpp"
#include "ws/ws_close.hpp"
#include "ws/ws_connection.hpp"
#include "ws/ws_control.hpp"
#include "ws/ws_frame.hpp"

namespace ws {

namespace {

using json::JsonScanner;

constexpr auto asTuple = asio::experimental::as_tuple(asio::use_awaitable);

// Payload read straight into the held message goes in pieces of at most this
// size, so a frame's announced length never decides an allocation.
constexpr std::size_t payloadPiece = 64 * 1024;

bool fail(WsConnection& connection, std::error_code why) {
  if (!connection.readFailure) connection.readFailure = why;
  return false;
}

std::size_t buffered(const WsConnection& connection) { return connection.readEnd - connection.readStart; }

// Reads what the peer has sent next into the free end of the read buffer.
asio::awaitable<bool> fillReadBuffer(WsConnection& connection) {
  if (connection.readStart == connection.readEnd) connection.readStart = connection.readEnd = 0;
  char* free = connection.readBuffer.data() + connection.readEnd;
  std::size_t room = connection.readBuffer.size() - connection.readEnd;
  auto [error, got] = co_await connection.socket.async_read_some(asio::buffer(free, room), asTuple);
  if (error) co_return fail(connection, error);
  connection.readEnd += got;
  co_return true;
}

// Makes `count` bytes (no more than the read buffer holds) available at readStart.
asio::awaitable<bool> need(WsConnection& connection, std::size_t count) {
  while (buffered(connection) < count) {
    if (connection.readEnd == connection.readBuffer.size()) {
      std::memmove(connection.readBuffer.data(), connection.readBuffer.data() + connection.readStart,
                   buffered(connection));
      connection.readEnd -= connection.readStart;
      connection.readStart = 0;
    }
    bool filled = co_await fillReadBuffer(connection);
    if (!filled) co_return false;
  }
  co_return true;
}

const std::uint8_t* unread(const WsConnection& connection) {
  return reinterpret_cast<const std::uint8_t*>(connection.readBuffer.data() + connection.readStart);
}

// Drops the unread rest of the current frame, through the read buffer.
asio::awaitable<bool> skipUnreadRest(WsConnection& connection) {
  while (connection.unreadRest > 0) {
    if (buffered(connection) == 0) {
      bool filled = co_await fillReadBuffer(connection);
      if (!filled) co_return false;
    }
    std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(buffered(connection), connection.unreadRest));
    connection.readStart += take;
    connection.unreadRest -= take;
  }
  co_return true;
}

// Appends the next piece of the current frame's payload, still masked.
asio::awaitable<bool> readPayloadPiece(WsConnection& connection, std::string& held) {
  std::size_t before = held.size();
  if (buffered(connection) > 0) {
    std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(buffered(connection), connection.unreadRest));
    held.append(connection.readBuffer.data() + connection.readStart, take);
    connection.readStart += take;
    connection.unreadRest -= take;
    co_return true;
  }
  std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(connection.unreadRest, payloadPiece));
  held.resize(before + want);
  auto [error, got] = co_await connection.socket.async_read_some(asio::buffer(held.data() + before, want), asTuple);
  held.resize(before + got);
  connection.unreadRest -= got;
  if (error) co_return fail(connection, error);
  co_return true;
}

struct FrameHead {
  bool fin = false;
  std::uint8_t opcode = 0;
  std::uint64_t length = 0;
  WsMaskKey key{};
};

// Reads and tests one frame header. A broken rule is answered with a close
// frame naming every fault, and the read fails.
asio::awaitable<std::optional<FrameHead>> readFrameHead(WsConnection& connection) {
  bool got = co_await need(connection, 2);
  if (!got) co_return std::nullopt;
  WsFrameStart start = parseFrameStart(unread(connection)[0], unread(connection)[1]);
  connection.readStart += 2;

  std::string faults = frameFaults(start, connection.inProgress);
  if (isDataOpcode(start.opcode)) connection.inProgress = !start.fin;
  if (!faults.empty()) {
    co_await wsWriteControl(connection, wsOpcode::close, protocolErrorPayload(faults));
    fail(connection, WsError::protocolError);
    co_return std::nullopt;
  }

  std::size_t lengthSize = extendedLengthSize(start.length7);
  got = co_await need(connection, lengthSize);
  if (!got) co_return std::nullopt;
  std::optional<std::uint64_t> length = payloadLength(start.length7, unread(connection));
  if (!length) {
    fail(connection, WsError::lengthTopBitSet);
    co_return std::nullopt;
  }
  connection.readStart += lengthSize;

  got = co_await need(connection, 4);
  if (!got) co_return std::nullopt;
  FrameHead head{start.fin, start.opcode, *length, {}};
  std::memcpy(head.key.data(), unread(connection), 4);
  connection.readStart += 4;
  co_return head;
}

// Ping, pong or close, whose payload (at most 125 bytes) follows. False when
// the read must fail: after a close, or when a pong cannot be written.
asio::awaitable<bool> handleControlFrame(WsConnection& connection, FrameHead head) {
  std::size_t size = static_cast<std::size_t>(head.length);
  bool got = co_await need(connection, size);
  if (!got) co_return false;
  std::string payload(connection.readBuffer.data() + connection.readStart, size);
  connection.readStart += size;
  unmaskPayload(payload.data(), payload.size(), head.key, 0);

  if (head.opcode == wsOpcode::pong) co_return true;
  if (head.opcode == wsOpcode::ping) {
    std::error_code unsent = co_await wsWriteControl(connection, wsOpcode::pong, std::move(payload));
    co_return !unsent || fail(connection, WsError::pongNotWritten);
  }
  WsCloseReply reply = closeReplyFor(payload);
  co_await wsWriteControl(connection, wsOpcode::close, std::move(reply.payload));
  co_return fail(connection, reply.protocolError.empty() ? WsError::closedByPeer : WsError::protocolError);
}

// The next frame that is not a control frame; control frames before it are
// answered. Sets the frame's payload as the unread rest.
asio::awaitable<std::optional<FrameHead>> readDataFrameHead(WsConnection& connection) {
  for (;;) {
    std::optional<FrameHead> head = co_await readFrameHead(connection);
    if (!head) co_return std::nullopt;
    if (!isControlOpcode(head->opcode)) {
      connection.unreadRest = head->length;
      co_return head;
    }
    bool handled = co_await handleControlFrame(connection, *head);
    if (!handled) co_return std::nullopt;
  }
}

// Waits for the first frame of the next message, passing over what is left
// of the previous one, whose value was read already.
asio::awaitable<std::optional<FrameHead>> readMessageStart(WsConnection& connection) {
  for (;;) {
    bool skipped = co_await skipUnreadRest(connection);
    if (!skipped) co_return std::nullopt;
    std::optional<FrameHead> head = co_await readDataFrameHead(connection);
    if (!head || head->opcode != wsOpcode::continuation) co_return head;
  }
}

// Feeds the message's payload, from its first frame on, to the scanner until
// the first value is complete. Kept apart from the wait for the message, so
// that an idle connection does not hold a scanner.
asio::awaitable<std::optional<std::string>> readValueOf(WsConnection& connection, FrameHead head) {
  std::string held;
  JsonScanner scanner;
  for (;;) {
    std::uint64_t offset = 0;
    while (connection.unreadRest > 0) {
      std::size_t before = held.size();
      bool read = co_await readPayloadPiece(connection, held);
      if (!read) co_return std::nullopt;
      unmaskPayload(held.data() + before, held.size() - before, head.key, offset);
      offset += held.size() - before;
      JsonScanner::Result result = scanner.scan(held);
      if (result == JsonScanner::Result::complete) {
        held.resize(scanner.valueEnd());
        co_return held;
      }
      if (result == JsonScanner::Result::syntaxFailure) co_return held;
      if (held.size() > WsConnection::maxHeldPayload) {
        fail(connection, WsError::messageTooLong);
        co_return std::nullopt;
      }
    }
    if (head.fin) {
      if (scanner.finish(held) == JsonScanner::Result::complete) held.resize(scanner.valueEnd());
      co_return held;
    }
    std::optional<FrameHead> next = co_await readDataFrameHead(connection);
    if (!next) co_return std::nullopt;
    head = *next;
  }
}

}  // namespace

asio::awaitable<std::optional<std::string>> wsReadValue(WsConnection& connection) {
  if (connection.readFailure) co_return std::nullopt;
  std::optional<FrameHead> first = co_await readMessageStart(connection);
  if (!first) co_return std::nullopt;
  std::optional<std::string> value = co_await readValueOf(connection, *first);
  co_return value;
}

}  // namespace ws
