#pragma once
// Socket options of the listener, set before it binds. The listener works
// without them, so a failure to set one is not an error.

#include <asio/ip/tcp.hpp>

namespace http {

void setListenerOptions(asio::ip::tcp::acceptor& acceptor);

}  // namespace http
