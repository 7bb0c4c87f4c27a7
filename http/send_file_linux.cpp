#include <cerrno>
#include <csignal>

#include <sys/sendfile.h>
#include <sys/socket.h>
#include <unistd.h>

#include <asio/use_awaitable.hpp>
#include <asio/experimental/as_tuple.hpp>

#include "http/send_file.hpp"

namespace http {

void ignoreBrokenPipeSignal() { std::signal(SIGPIPE, SIG_IGN); }

namespace {

// Up to this much file after it, the head waits for the file's first bytes
// (MSG_MORE), so that the two leave in the same segments: measured cheaper on
// 64 KiB bodies. Behind a 1 MiB body it measured dearer: sendfile stops part
// way whenever the socket's buffer is full, and what it leaves corked waits.
constexpr std::uint64_t heldHeadLimit = 64 * 1024;

asio::awaitable<std::error_code> untilWritable(Socket& socket) {
  auto [waitError] = co_await socket.async_wait(Socket::wait_write,
                                                asio::experimental::as_tuple(asio::use_awaitable));
  co_return waitError;
}

}  // namespace

asio::awaitable<std::error_code> sendFileRange(Socket& socket, std::string_view head,
                                               base::NativeFile file, std::uint64_t offset, std::uint64_t length) {
  // Set once per connection: asio remembers it, and each setting is a system call.
  if (!socket.native_non_blocking()) {
    std::error_code ec;
    socket.native_non_blocking(true, ec);
    if (ec) co_return ec;
  }
  const int headFlags = MSG_NOSIGNAL | (length <= heldHeadLimit ? MSG_MORE : 0);
  while (!head.empty()) {
    ssize_t sent = ::send(socket.native_handle(), head.data(), head.size(), headFlags);
    if (sent >= 0) {
      head.remove_prefix(static_cast<std::size_t>(sent));
      continue;
    }
    if (errno == EINTR) continue;
    if (errno != EAGAIN) co_return std::error_code(errno, std::system_category());
    std::error_code waitError = co_await untilWritable(socket);
    if (waitError) co_return waitError;
  }
  auto position = static_cast<off_t>(offset);
  while (length > 0) {
    std::size_t chunk = length > (1u << 30) ? (1u << 30) : static_cast<std::size_t>(length);
    ssize_t sent = ::sendfile(socket.native_handle(), file, &position, chunk);
    if (sent > 0) {
      length -= static_cast<std::uint64_t>(sent);
      continue;
    }
    if (sent == 0) co_return std::make_error_code(std::errc::io_error);  // the file shrank
    if (errno == EINTR) continue;
    if (errno != EAGAIN) co_return std::error_code(errno, std::system_category());
    std::error_code waitError = co_await untilWritable(socket);
    if (waitError) co_return waitError;
  }
  co_return std::error_code{};
}

}  // namespace http
