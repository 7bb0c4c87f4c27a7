#pragma once
// The TCP connection the server serves: a socket of one event loop, whose
// executor is that loop's own, so that what waits on it runs on the loop
// and names it without a cast.

#include <asio/io_context.hpp>
#include <asio/ip/tcp.hpp>

namespace http {

using Socket = asio::basic_stream_socket<asio::ip::tcp, asio::io_context::executor_type>;

}  // namespace http
