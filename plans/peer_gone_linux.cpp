#include <poll.h>

#include "plans/peer_gone.hpp"

namespace plans {

bool peerIsGone(asio::ip::tcp::socket::native_handle_type socket) {
  pollfd watched{socket, POLLRDHUP, 0};
  if (::poll(&watched, 1, 0) <= 0) return false;
  return (watched.revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL)) != 0;
}

}  // namespace plans
