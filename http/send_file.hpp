#pragma once
// Streaming a file onto a socket without copying it through user space.

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <system_error>

#include <asio/awaitable.hpp>

#include "base/native_file.hpp"
#include "http/socket.hpp"

namespace http {

// Called once before serving: a peer that resets during a file body must end
// its connection, not the process (sendfile has no MSG_NOSIGNAL of its own).
void ignoreBrokenPipeSignal();

// Sends `head`, then `length` bytes of `file` from `offset`; where the system
// can, the head waits to leave with the file's first bytes.
asio::awaitable<std::error_code> sendFileRange(Socket& socket, std::string_view head,
                                               base::NativeFile file, std::uint64_t offset, std::uint64_t length);

}  // namespace http
