#pragma once
// What a connection reads: frame headers and their faults, control frames
// between data frames (answered through the writer), and a message's payload
// fed to the JSON scanner until its first value is complete. The first
// failure of a read stays: every later read fails at once.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include <asio/awaitable.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/use_awaitable.hpp>

#include "json/json_scanner.hpp"
#include "ws/ws_close.hpp"
#include "ws/ws_errors.hpp"
#include "ws/ws_frame.hpp"
#include "ws/ws_writer.hpp"

namespace ws {

template <typename Stream>
class WsReader {
 public:
  // Our bound: a message may hold this much payload before its value must be
  // complete, so a peer cannot make us hold an endless value.
  static constexpr std::size_t maxHeldPayload = 64u << 20;

  explicit WsReader(std::size_t bufferSize) : buffer_(bufferSize) {}

  std::error_code failure() const { return failure_; }
  // Every byte received so far has been read: the next read must wait.
  bool nothingUnread() const { return start_ == end_; }

  // The next data message's first JSON value, or the bytes held when their
  // syntax fails; nothing when the read failed. The rest of the message is
  // skipped by the next read.
  asio::awaitable<std::optional<std::string>> readValue(Stream& stream, WsWriter<Stream>& replies) {
    if (failure_) co_return std::nullopt;
    std::optional<FrameHead> first = co_await readMessageStart(stream, replies);
    if (!first) co_return std::nullopt;
    std::optional<std::string> value = co_await readValueOf(stream, replies, *first);
    co_return value;
  }

 private:
  // Payload read straight into the held message goes in pieces of at most
  // this size, so a frame's announced length never decides an allocation.
  static constexpr std::size_t payloadPiece = 64 * 1024;

  struct FrameHead {
    bool fin = false;
    std::uint8_t opcode = 0;
    std::uint64_t length = 0;
    WsMaskKey key{};
  };

  bool fail(std::error_code why) {
    if (!failure_) failure_ = why;
    return false;
  }

  std::size_t buffered() const { return end_ - start_; }
  const std::uint8_t* unread() const { return reinterpret_cast<const std::uint8_t*>(buffer_.data() + start_); }

  // Reads what the peer has sent next into the free end of the buffer.
  asio::awaitable<bool> fillBuffer(Stream& stream) {
    if (start_ == end_) start_ = end_ = 0;
    auto [error, got] = co_await stream.async_read_some(asio::buffer(buffer_.data() + end_, buffer_.size() - end_),
                                                        asio::experimental::as_tuple(asio::use_awaitable));
    if (error) co_return fail(error);
    end_ += got;
    co_return true;
  }

  // Makes `count` bytes (no more than the buffer holds) available at start_.
  asio::awaitable<bool> need(Stream& stream, std::size_t count) {
    while (buffered() < count) {
      if (end_ == buffer_.size()) {
        std::memmove(buffer_.data(), buffer_.data() + start_, buffered());
        end_ -= start_;
        start_ = 0;
      }
      bool filled = co_await fillBuffer(stream);
      if (!filled) co_return false;
    }
    co_return true;
  }

  // Drops the unread rest of the current frame, through the buffer.
  asio::awaitable<bool> skipUnreadRest(Stream& stream) {
    while (unreadRest_ > 0) {
      if (buffered() == 0) {
        bool filled = co_await fillBuffer(stream);
        if (!filled) co_return false;
      }
      const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(buffered(), unreadRest_));
      start_ += take;
      unreadRest_ -= take;
    }
    co_return true;
  }

  // Appends the next piece of the current frame's payload, still masked.
  asio::awaitable<bool> readPayloadPiece(Stream& stream, std::string& held) {
    const std::size_t before = held.size();
    if (buffered() > 0) {
      const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(buffered(), unreadRest_));
      held.append(buffer_.data() + start_, take);
      start_ += take;
      unreadRest_ -= take;
      co_return true;
    }
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(unreadRest_, payloadPiece));
    held.resize(before + want);
    auto [error, got] = co_await stream.async_read_some(asio::buffer(held.data() + before, want),
                                                        asio::experimental::as_tuple(asio::use_awaitable));
    held.resize(before + got);
    unreadRest_ -= got;
    if (error) co_return fail(error);
    co_return true;
  }

  // Reads and tests one frame header. A broken rule is answered with a close
  // frame naming every fault, and the read fails.
  asio::awaitable<std::optional<FrameHead>> readFrameHead(Stream& stream, WsWriter<Stream>& replies) {
    bool got = co_await need(stream, 2);
    if (!got) co_return std::nullopt;
    const WsFrameStart start = parseFrameStart(unread()[0], unread()[1]);
    start_ += 2;

    const std::string faults = frameFaults(start, inProgress_);
    if (isDataOpcode(start.opcode)) inProgress_ = !start.fin;
    if (!faults.empty()) {
      co_await replies.writeControl(stream, wsOpcode::close, protocolErrorPayload(faults));
      fail(WsError::protocolError);
      co_return std::nullopt;
    }

    const std::size_t lengthSize = extendedLengthSize(start.length7);
    got = co_await need(stream, lengthSize);
    if (!got) co_return std::nullopt;
    const std::optional<std::uint64_t> length = payloadLength(start.length7, unread());
    if (!length) {
      fail(WsError::lengthTopBitSet);
      co_return std::nullopt;
    }
    start_ += lengthSize;

    got = co_await need(stream, 4);
    if (!got) co_return std::nullopt;
    FrameHead head{start.fin, start.opcode, *length, {}};
    std::memcpy(head.key.data(), unread(), 4);
    start_ += 4;
    co_return head;
  }

  // Ping, pong or close, whose payload (at most 125 bytes) follows. False
  // when the read must fail: after a close, or when a pong cannot be written.
  asio::awaitable<bool> handleControlFrame(Stream& stream, WsWriter<Stream>& replies, FrameHead head) {
    const std::size_t size = static_cast<std::size_t>(head.length);
    bool got = co_await need(stream, size);
    if (!got) co_return false;
    std::string payload(buffer_.data() + start_, size);
    start_ += size;
    unmaskPayload(payload.data(), payload.size(), head.key, 0);

    if (head.opcode == wsOpcode::pong) co_return true;
    if (head.opcode == wsOpcode::ping) {
      std::error_code unsent = co_await replies.writeControl(stream, wsOpcode::pong, std::move(payload));
      co_return !unsent || fail(WsError::pongNotWritten);
    }
    WsCloseReply reply = closeReplyFor(payload);
    co_await replies.writeControl(stream, wsOpcode::close, std::move(reply.payload));
    co_return fail(reply.protocolError.empty() ? WsError::closedByPeer : WsError::protocolError);
  }

  // The next frame that is not a control frame; control frames before it are
  // answered. Sets the frame's payload as the unread rest.
  asio::awaitable<std::optional<FrameHead>> readDataFrameHead(Stream& stream, WsWriter<Stream>& replies) {
    for (;;) {
      std::optional<FrameHead> head = co_await readFrameHead(stream, replies);
      if (!head) co_return std::nullopt;
      if (!isControlOpcode(head->opcode)) {
        unreadRest_ = head->length;
        co_return head;
      }
      bool handled = co_await handleControlFrame(stream, replies, *head);
      if (!handled) co_return std::nullopt;
    }
  }

  // Waits for the first frame of the next message, passing over what is left
  // of the previous one, whose value was read already.
  asio::awaitable<std::optional<FrameHead>> readMessageStart(Stream& stream, WsWriter<Stream>& replies) {
    for (;;) {
      bool skipped = co_await skipUnreadRest(stream);
      if (!skipped) co_return std::nullopt;
      std::optional<FrameHead> head = co_await readDataFrameHead(stream, replies);
      if (!head || head->opcode != wsOpcode::continuation) co_return head;
    }
  }

  // Feeds the message's payload, from its first frame on, to the scanner
  // until the first value is complete. Kept apart from the wait for the
  // message, so that an idle connection does not hold a scanner.
  asio::awaitable<std::optional<std::string>> readValueOf(Stream& stream, WsWriter<Stream>& replies, FrameHead head) {
    std::string held;
    json::JsonScanner scanner;
    for (;;) {
      std::uint64_t offset = 0;
      while (unreadRest_ > 0) {
        const std::size_t before = held.size();
        bool read = co_await readPayloadPiece(stream, held);
        if (!read) co_return std::nullopt;
        unmaskPayload(held.data() + before, held.size() - before, head.key, offset);
        offset += held.size() - before;
        const json::JsonScanner::Result result = scanner.scan(held);
        if (result == json::JsonScanner::Result::complete) {
          held.resize(scanner.valueEnd());
          co_return held;
        }
        if (result == json::JsonScanner::Result::syntaxFailure) co_return held;
        if (held.size() > maxHeldPayload) {
          fail(WsError::messageTooLong);
          co_return std::nullopt;
        }
      }
      if (head.fin) {
        if (scanner.finish(held) == json::JsonScanner::Result::complete) held.resize(scanner.valueEnd());
        co_return held;
      }
      std::optional<FrameHead> next = co_await readDataFrameHead(stream, replies);
      if (!next) co_return std::nullopt;
      head = *next;
    }
  }

  std::vector<char> buffer_;
  std::size_t start_ = 0;  // unread bytes are [start_, end_)
  std::size_t end_ = 0;
  bool inProgress_ = false;      // a fragmented message awaits its final frame
  std::uint64_t unreadRest_ = 0;  // payload of the current frame not read yet
  std::error_code failure_;
};

}  // namespace ws
