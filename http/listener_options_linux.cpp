#include "http/listener_options.hpp"

namespace http {

// Rebinding at once after a restart, while old connections sit in TIME_WAIT.
void setListenerOptions(asio::ip::tcp::acceptor& acceptor) {
  std::error_code ec;
  acceptor.set_option(asio::ip::tcp::acceptor::reuse_address(true), ec);
}

}  // namespace http
