#pragma once
// A handler answers one request. It runs on the task of its connection; the
// writer and the request live until it returns.

#include <functional>

#include <asio/awaitable.hpp>

#include "http/request.hpp"
#include "http/response_writer.hpp"

namespace http {

using Handler = std::function<asio::awaitable<void>(ResponseWriter&, Request&)>;

}  // namespace http
