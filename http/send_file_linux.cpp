#include <cerrno>
#include <csignal>

#include <sys/sendfile.h>
#include <unistd.h>

#include <asio/use_awaitable.hpp>
#include <asio/experimental/as_tuple.hpp>

#include "http/send_file.hpp"

namespace http {

void ignoreBrokenPipeSignal() { std::signal(SIGPIPE, SIG_IGN); }

asio::awaitable<std::error_code> sendFileRange(asio::ip::tcp::socket& socket, NativeFile file,
                                               std::uint64_t offset, std::uint64_t length) {
  // Set once per connection: asio remembers it, and each setting is a system call.
  if (!socket.native_non_blocking()) {
    std::error_code ec;
    socket.native_non_blocking(true, ec);
    if (ec) co_return ec;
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
    auto [waitError] = co_await socket.async_wait(
        asio::ip::tcp::socket::wait_write, asio::experimental::as_tuple(asio::use_awaitable));
    if (waitError) co_return waitError;
  }
  co_return std::error_code{};
}

std::error_code readFileAt(NativeFile file, std::uint64_t offset, char* out, std::size_t length,
                           std::size_t& got) {
  got = 0;
  while (got < length) {
    ssize_t n = ::pread(file, out + got, length - got, static_cast<off_t>(offset + got));
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::error_code(errno, std::system_category());
    }
    got += static_cast<std::size_t>(n);
  }
  return {};
}

}  // namespace http
