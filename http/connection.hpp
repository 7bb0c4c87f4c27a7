#pragma once
// One accepted connection: its requests in order, until it closes or a
// handler takes it over.

#include <memory>

#include <asio/awaitable.hpp>
#include <asio/ip/tcp.hpp>

#include "http/handler.hpp"

namespace http {

asio::awaitable<void> serveConnection(asio::ip::tcp::socket socket,
                                      std::shared_ptr<const Handler> handler);

}  // namespace http
