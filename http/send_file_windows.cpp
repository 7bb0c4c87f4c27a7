// File bodies on Windows: a piece at a time, as over any stream.

#include "http/send_file.hpp"

namespace http {

// Windows raises no signal for a write to a reset connection.
void ignoreBrokenPipeSignal() {}

asio::awaitable<std::error_code> sendFileRange(Socket& socket, std::string_view head, base::NativeFile file,
                                               std::uint64_t offset, std::uint64_t length) {
  std::error_code ec = co_await sendFileRange<Socket>(socket, head, file, offset, length);
  co_return ec;
}

}  // namespace http
