#pragma once
// One accepted connection: its requests in order, until it closes or a
// handler takes it over.

#include <memory>

#include <asio/awaitable.hpp>

#include "http/handler.hpp"
#include "http/socket.hpp"

namespace http {

asio::awaitable<void> serveConnection(Socket socket,
                                      std::shared_ptr<const Handler> handler);

}  // namespace http
