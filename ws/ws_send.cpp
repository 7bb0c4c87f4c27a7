// Sending a line list as one text message, and closing.

#include <array>
#include <cstring>

#include <asio/experimental/as_tuple.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>

#include "json/json_encode.hpp"
#include "ws/ws_connection.hpp"
#include "ws/ws_frame.hpp"

namespace ws {

WsConnection::WsConnection(asio::ip::tcp::socket socket, const WsUpgradePolicy& policy)
    : socket(std::move(socket)),
      readBuffer(policy.readBufferSize),
      frameBuffer(frameHeaderRoom + policy.writeBufferSize) {}

namespace {

constexpr auto asTuple = asio::experimental::as_tuple(asio::use_awaitable);

template <typename Buffers>
asio::awaitable<std::error_code> writeData(WsConnection& connection, Buffers buffers) {
  auto [error, written] = co_await asio::async_write(connection.socket, buffers, asTuple);
  (void)written;
  if (error) connection.sendFailure = error;
  co_return error;
}

// Frames of one buffer's payload each, built in the frame buffer behind room
// for their header, each written as soon as it is full.
asio::awaitable<std::error_code> sendInFrameBuffer(WsConnection& connection, std::string_view text) {
  std::uint8_t* payload = connection.frameBuffer.data() + WsConnection::frameHeaderRoom;
  std::size_t framePayload = connection.frameBuffer.size() - WsConnection::frameHeaderRoom;
  for (std::size_t offset = 0; offset < text.size();) {
    std::size_t size = std::min(framePayload, text.size() - offset);
    bool last = offset + size == text.size();
    std::memcpy(payload, text.data() + offset, size);
    std::array<std::uint8_t, maxServerHeaderSize> header;
    std::size_t headerSize =
        writeFrameHeader(header.data(), last, offset == 0 ? wsOpcode::text : wsOpcode::continuation, size);
    std::uint8_t* frame = payload - headerSize;
    std::memcpy(frame, header.data(), headerSize);
    std::error_code unsent = co_await writeData(connection, asio::buffer(frame, headerSize + size));
    if (unsent) co_return unsent;
    offset += size;
  }
  co_return std::error_code{};
}

// One unfinished frame with the whole text, then an empty final frame: one
// gathered write, the text never copied.
asio::awaitable<std::error_code> sendGathered(WsConnection& connection, std::string_view text) {
  static constexpr std::array<std::uint8_t, 2> finalFrame{0x80, 0x00};
  std::uint8_t* header = connection.frameBuffer.data();
  std::size_t headerSize = writeFrameHeader(header, false, wsOpcode::text, text.size());
  std::array<asio::const_buffer, 3> buffers{asio::buffer(header, headerSize), asio::buffer(text),
                                            asio::buffer(finalFrame)};
  co_return co_await writeData(connection, buffers);
}

// One unfinished frame whose payload is made a slice at a time as the peer
// takes it, then the empty final frame: what the peer does not read holds
// one slice here, never the whole text.
asio::awaitable<std::error_code> sendInSlices(WsConnection& connection, json::LineListEncoder& text) {
  static constexpr std::array<std::uint8_t, 2> finalFrame{0x80, 0x00};
  std::uint8_t* header = connection.frameBuffer.data();
  std::size_t headerSize = writeFrameHeader(header, false, wsOpcode::text, text.size());
  std::string slice;
  slice.reserve(wsSliceBytes);
  for (bool first = true; !text.done(); first = false) {
    slice.clear();
    text.next(slice, wsSliceBytes);
    std::array<asio::const_buffer, 3> buffers{asio::buffer(header, first ? headerSize : 0), asio::buffer(slice),
                                              asio::buffer(finalFrame.data(), text.done() ? finalFrame.size() : 0)};
    std::error_code unsent = co_await writeData(connection, buffers);
    if (unsent) co_return unsent;
  }
  co_return std::error_code{};
}

}  // namespace

asio::awaitable<std::error_code> wsSendLines(WsConnection& connection, json::LineListEncoder text) {
  if (connection.sendFailure) co_return connection.sendFailure;
  if (text.size() <= 2 * connection.frameBuffer.size()) {
    std::string whole;
    while (!text.done()) text.next(whole, text.size());
    std::error_code unsent = co_await sendInFrameBuffer(connection, whole);
    co_return unsent;
  }
  std::error_code unsent = co_await sendInSlices(connection, text);
  co_return unsent;
}

asio::awaitable<std::error_code> wsSendMessage(WsConnection& connection, const std::vector<std::string>& lines) {
  if (connection.sendFailure) co_return connection.sendFailure;
  std::error_code unsent = co_await wsSendText(connection, json::encodeLineList(lines));
  co_return unsent;
}

asio::awaitable<std::error_code> wsSendText(WsConnection& connection, std::string_view text) {
  if (connection.sendFailure) co_return connection.sendFailure;
  if (text.size() <= 2 * connection.frameBuffer.size()) {
    std::error_code unsent = co_await sendInFrameBuffer(connection, text);
    co_return unsent;
  }
  std::error_code unsent = co_await sendGathered(connection, text);
  co_return unsent;
}

void wsClose(WsConnection& connection) {
  asio::error_code ignored;
  connection.socket.close(ignored);
}

}  // namespace ws
