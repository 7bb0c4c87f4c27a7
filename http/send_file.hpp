#pragma once
// Sending a range of a file as an answer's body.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <system_error>

#include <asio/awaitable.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>

#include "base/native_file.hpp"
#include "http/socket.hpp"

namespace http {

// Called once before serving: a peer that resets during a file body must end
// its connection, not the process (sendfile has no MSG_NOSIGNAL of its own).
void ignoreBrokenPipeSignal();

// Sends `head`, then `length` bytes of `file` from `offset`. On Linux the
// file goes to the socket without a copy through user space, and the head
// waits to leave with its first bytes.
asio::awaitable<std::error_code> sendFileRange(Socket& socket, std::string_view head, base::NativeFile file,
                                               std::uint64_t offset, std::uint64_t length);

// The same over any stream: reads of bounded size at an offset, each written
// before the next, so a body of any size costs one 64 KiB buffer.
template <typename Stream>
asio::awaitable<std::error_code> sendFileRange(Stream& stream, std::string_view head, base::NativeFile file,
                                               std::uint64_t offset, std::uint64_t length) {
  constexpr std::size_t pieceSize = 65536;
  constexpr auto asTuple = asio::experimental::as_tuple(asio::use_awaitable);
  if (!head.empty()) {
    auto [headError, headWritten] = co_await asio::async_write(stream, asio::buffer(head), asTuple);
    if (headError) co_return headError;
  }
  auto piece = std::make_unique<std::array<char, pieceSize>>();
  while (length > 0) {
    std::size_t want = length < pieceSize ? static_cast<std::size_t>(length) : pieceSize;
    std::size_t got = 0;
    std::error_code ec = base::readAt(file, offset, piece->data(), want, got);
    if (ec) co_return ec;
    if (got == 0) co_return std::make_error_code(std::errc::io_error);  // the file shrank
    auto [writeError, wrote] = co_await asio::async_write(stream, asio::buffer(piece->data(), got), asTuple);
    if (writeError) co_return writeError;
    offset += wrote;
    length -= wrote;
  }
  co_return std::error_code{};
}

}  // namespace http
