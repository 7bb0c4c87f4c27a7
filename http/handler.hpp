#pragma once
// A handler answers one request. It runs on the task of its connection; the
// writer and the request live until it returns.

#include <functional>

#include <asio/awaitable.hpp>

#include "http/request.hpp"
#include "http/response_writer.hpp"
#include "http/socket.hpp"

namespace http {

template <typename Stream>
using BasicHandler = std::function<asio::awaitable<void>(BasicResponseWriter<Stream>&, Request&)>;

// The server's: a handler of requests on its sockets.
using Handler = BasicHandler<Socket>;

}  // namespace http
