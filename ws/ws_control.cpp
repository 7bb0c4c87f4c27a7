#include "ws/ws_control.hpp"

#include <array>
#include <chrono>
#include <cstring>

#include <asio/experimental/deferred.hpp>
#include <asio/experimental/parallel_group.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>

#include "ws/ws_frame.hpp"

namespace ws {

namespace {
// A peer that does not take a tiny reply within this time is not reading.
constexpr std::chrono::seconds controlReplyLimit{1};
}  // namespace

asio::awaitable<std::error_code> wsWriteControl(WsConnection& connection, std::uint8_t opcode, std::string payload) {
  if (connection.sendFailure) co_return connection.sendFailure;
  std::array<std::uint8_t, 2 + 125> frame;
  std::size_t headerSize = writeFrameHeader(frame.data(), true, opcode, payload.size());
  std::memcpy(frame.data() + headerSize, payload.data(), payload.size());

  // The write races a timer; the loser is cancelled and both have finished
  // before the group completes.
  asio::steady_timer timer(connection.socket.get_executor(), controlReplyLimit);
  auto [order, writeError, written, timerError] =
      co_await asio::experimental::make_parallel_group(
          asio::async_write(connection.socket, asio::buffer(frame.data(), headerSize + payload.size()),
                            asio::experimental::deferred),
          timer.async_wait(asio::experimental::deferred))
          .async_wait(asio::experimental::wait_for_one(), asio::use_awaitable);
  (void)written;
  (void)timerError;
  if (order[0] != 0) writeError = WsError::controlReplyTimedOut;
  if (writeError) {
    connection.sendFailure = writeError;
    co_return writeError;
  }
  if (opcode == wsOpcode::close) connection.sendFailure = WsError::closeSent;
  co_return std::error_code{};
}

}  // namespace ws
