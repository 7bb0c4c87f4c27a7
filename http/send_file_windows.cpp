// File bodies on Windows: reads of bounded size at an offset, each written to
// the socket before the next, so a body of any size costs one 64 KiB buffer.

#include <array>
#include <memory>

#include <asio/experimental/as_tuple.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>

#include "http/send_file.hpp"

namespace http {

namespace {

constexpr std::size_t pieceSize = 65536;

}  // namespace

// Windows raises no signal for a write to a reset connection.
void ignoreBrokenPipeSignal() {}

asio::awaitable<std::error_code> sendFileRange(Socket& socket, std::string_view head,
                                               base::NativeFile file, std::uint64_t offset, std::uint64_t length) {
  if (!head.empty()) {
    auto [headError, headWritten] =
        co_await asio::async_write(socket, asio::buffer(head), asio::experimental::as_tuple(asio::use_awaitable));
    if (headError) co_return headError;
  }
  auto piece = std::make_unique<std::array<char, pieceSize>>();
  while (length > 0) {
    std::size_t want = length < pieceSize ? static_cast<std::size_t>(length) : pieceSize;
    std::size_t got = 0;
    std::error_code ec = base::readAt(file, offset, piece->data(), want, got);
    if (ec) co_return ec;
    if (got == 0) co_return std::make_error_code(std::errc::io_error);  // the file shrank
    auto [writeError, wrote] = co_await asio::async_write(
        socket, asio::buffer(piece->data(), got), asio::experimental::as_tuple(asio::use_awaitable));
    if (writeError) co_return writeError;
    offset += wrote;
    length -= wrote;
  }
  co_return std::error_code{};
}

}  // namespace http
