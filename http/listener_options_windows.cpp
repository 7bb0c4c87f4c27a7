#include "http/listener_options.hpp"

#include <asio/detail/socket_option.hpp>

#include <winsock2.h>

namespace http {

// SO_REUSEADDR on Windows would let another socket take over a port in use
// (and turns "address in use" into "access denied"). The exclusive option
// keeps the port to this listener instead.
void setListenerOptions(asio::ip::tcp::acceptor& acceptor) {
  using ExclusiveAddressUse = asio::detail::socket_option::boolean<SOL_SOCKET, SO_EXCLUSIVEADDRUSE>;
  std::error_code ec;
  acceptor.set_option(ExclusiveAddressUse(true), ec);
}

}  // namespace http
