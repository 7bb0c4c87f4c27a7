// File bodies on Windows: reads of bounded size at an offset, each written to
// the socket before the next, so a body of any size costs one 64 KiB buffer.

#include <algorithm>
#include <array>
#include <memory>

#include <asio/experimental/as_tuple.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/write.hpp>

#include <windows.h>

#include "http/send_file.hpp"

namespace http {

namespace {

constexpr std::size_t pieceSize = 65536;

std::error_code lastError() {
  return std::error_code(static_cast<int>(::GetLastError()), std::system_category());
}

}  // namespace

// Windows raises no signal for a write to a reset connection.
void ignoreBrokenPipeSignal() {}

asio::awaitable<std::error_code> sendFileRange(asio::ip::tcp::socket& socket, std::string_view head,
                                               NativeFile file, std::uint64_t offset, std::uint64_t length) {
  if (!head.empty()) {
    auto [headError, headWritten] =
        co_await asio::async_write(socket, asio::buffer(head), asio::experimental::as_tuple(asio::use_awaitable));
    if (headError) co_return headError;
  }
  auto piece = std::make_unique<std::array<char, pieceSize>>();
  while (length > 0) {
    std::size_t want = length < pieceSize ? static_cast<std::size_t>(length) : pieceSize;
    std::size_t got = 0;
    std::error_code ec = readFileAt(file, offset, piece->data(), want, got);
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

// Positional reads: the offset travels in the OVERLAPPED record, so two
// answers reading one handle never disturb each other.
std::error_code readFileAt(NativeFile file, std::uint64_t offset, char* out, std::size_t length,
                           std::size_t& got) {
  got = 0;
  while (got < length) {
    OVERLAPPED at{};
    std::uint64_t position = offset + got;
    at.Offset = static_cast<DWORD>(position);
    at.OffsetHigh = static_cast<DWORD>(position >> 32);
    DWORD want = static_cast<DWORD>(std::min<std::size_t>(length - got, 1u << 30));
    DWORD read = 0;
    if (!::ReadFile(static_cast<HANDLE>(file), out + got, want, &read, &at)) {
      if (::GetLastError() == ERROR_HANDLE_EOF) break;
      return lastError();
    }
    if (read == 0) break;
    got += read;
  }
  return {};
}

}  // namespace http
