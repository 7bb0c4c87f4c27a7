#pragma once
// What a connection writes: data messages, framed in its frame buffer or in
// one gathered write, and control replies, written from inside a read within
// a second. The first failure of a write stays: every later send fails at
// once and writes nothing.

#include <algorithm>
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include <asio/awaitable.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/experimental/deferred.hpp>
#include <asio/experimental/parallel_group.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>

#include "json/json_encode.hpp"
#include "ws/ws_errors.hpp"
#include "ws/ws_frame.hpp"

namespace ws {

// A long reply is made a slice of this size at a time, as the peer takes it.
inline constexpr std::size_t wsSliceBytes = 16 * 1024;
// The frame buffer's room for the longest frame header.
inline constexpr std::size_t wsFrameHeaderRoom = 14;

template <typename Stream>
class WsWriter {
 public:
  // The frame buffer: room for a header, then `framePayload` bytes.
  explicit WsWriter(std::size_t framePayload) : frameBuffer_(wsFrameHeaderRoom + framePayload) {}

  std::error_code failure() const { return failure_; }

  // One text message. Up to two frame buffers' worth it is cut into frames
  // of one buffer's payload each; beyond that it goes as one unfinished frame
  // with the whole text, then an empty final frame, in one gathered write,
  // the text never copied.
  asio::awaitable<std::error_code> sendText(Stream& stream, std::string_view text) {
    if (failure_) co_return failure_;
    if (text.size() <= 2 * frameBuffer_.size()) {
      std::error_code unsent = co_await sendInFrameBuffer(stream, text);
      co_return unsent;
    }
    const std::size_t headerSize = writeFrameHeader(frameBuffer_.data(), false, wsOpcode::text, text.size());
    std::array<asio::const_buffer, 3> buffers{asio::buffer(frameBuffer_.data(), headerSize), asio::buffer(text),
                                              asio::buffer(finalFrame)};
    std::error_code unsent = co_await writeData(stream, buffers);
    co_return unsent;
  }

  // The same text, made from lines held as one text (LineListEncoder). A
  // long one goes as one unfinished frame whose payload is made a slice at a
  // time as the peer takes it: what the peer does not read holds one slice
  // here, never the whole text.
  asio::awaitable<std::error_code> sendLines(Stream& stream, json::LineListEncoder text) {
    if (failure_) co_return failure_;
    // A short text is made in one pass, its size then known: the bound
    // spares the pass that counts it.
    if (text.sizeAtMost() <= 2 * frameBuffer_.size() || text.size() <= 2 * frameBuffer_.size()) {
      std::string whole;
      whole.reserve(std::min(text.sizeAtMost(), 2 * frameBuffer_.size()));
      while (!text.done()) text.next(whole, std::numeric_limits<std::size_t>::max());
      std::error_code unsent = co_await sendInFrameBuffer(stream, whole);
      co_return unsent;
    }
    const std::size_t headerSize = writeFrameHeader(frameBuffer_.data(), false, wsOpcode::text, text.size());
    std::string slice;
    slice.reserve(wsSliceBytes);
    for (bool first = true; !text.done(); first = false) {
      slice.clear();
      text.next(slice, wsSliceBytes);
      std::array<asio::const_buffer, 3> buffers{asio::buffer(frameBuffer_.data(), first ? headerSize : 0),
                                                asio::buffer(slice),
                                                asio::buffer(finalFrame.data(), text.done() ? finalFrame.size() : 0)};
      std::error_code unsent = co_await writeData(stream, buffers);
      if (unsent) co_return unsent;
    }
    co_return std::error_code{};
  }

  // One unmasked FIN frame, within a second: a peer that does not take a tiny
  // reply in that time is not reading. A written close frame sets the
  // close-sent mark.
  asio::awaitable<std::error_code> writeControl(Stream& stream, std::uint8_t opcode, std::string payload) {
    if (failure_) co_return failure_;
    std::array<std::uint8_t, 2 + 125> frame;
    const std::size_t headerSize = writeFrameHeader(frame.data(), true, opcode, payload.size());
    std::memcpy(frame.data() + headerSize, payload.data(), payload.size());

    // The write races a timer; the loser is cancelled and both have finished
    // before the group completes.
    asio::steady_timer timer(stream.get_executor(), controlReplyLimit);
    auto [order, writeError, written, timerError] =
        co_await asio::experimental::make_parallel_group(
            asio::async_write(stream, asio::buffer(frame.data(), headerSize + payload.size()),
                              asio::experimental::deferred),
            timer.async_wait(asio::experimental::deferred))
            .async_wait(asio::experimental::wait_for_one(), asio::use_awaitable);
    (void)written;
    (void)timerError;
    if (order[0] != 0) writeError = WsError::controlReplyTimedOut;
    if (writeError) {
      failure_ = writeError;
      co_return writeError;
    }
    if (opcode == wsOpcode::close) failure_ = WsError::closeSent;
    co_return std::error_code{};
  }

 private:
  static constexpr std::array<std::uint8_t, 2> finalFrame{0x80, 0x00};
  static constexpr std::chrono::seconds controlReplyLimit{1};

  template <typename Buffers>
  asio::awaitable<std::error_code> writeData(Stream& stream, const Buffers& buffers) {
    auto [error, written] =
        co_await asio::async_write(stream, buffers, asio::experimental::as_tuple(asio::use_awaitable));
    (void)written;
    if (error) failure_ = error;
    co_return error;
  }

  // Frames of one buffer's payload each, built in the frame buffer behind room
  // for their header, each written as soon as it is full.
  asio::awaitable<std::error_code> sendInFrameBuffer(Stream& stream, std::string_view text) {
    std::uint8_t* payload = frameBuffer_.data() + wsFrameHeaderRoom;
    const std::size_t framePayload = frameBuffer_.size() - wsFrameHeaderRoom;
    for (std::size_t offset = 0; offset < text.size();) {
      const std::size_t size = std::min(framePayload, text.size() - offset);
      const bool last = offset + size == text.size();
      std::memcpy(payload, text.data() + offset, size);
      std::array<std::uint8_t, maxServerHeaderSize> header;
      const std::size_t headerSize =
          writeFrameHeader(header.data(), last, offset == 0 ? wsOpcode::text : wsOpcode::continuation, size);
      std::uint8_t* frame = payload - headerSize;
      std::memcpy(frame, header.data(), headerSize);
      std::error_code unsent = co_await writeData(stream, asio::buffer(frame, headerSize + size));
      if (unsent) co_return unsent;
      offset += size;
    }
    co_return std::error_code{};
  }

  std::vector<std::uint8_t> frameBuffer_;
  std::error_code failure_;
};

}  // namespace ws
