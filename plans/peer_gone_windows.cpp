#include "plans/peer_gone.hpp"

#include <winsock2.h>

namespace plans {

// Windows reports a peer's close, graceful or not, as POLLHUP.
bool peerIsGone(asio::ip::tcp::socket::native_handle_type socket) {
  WSAPOLLFD watched{socket, POLLRDNORM, 0};
  if (::WSAPoll(&watched, 1, 0) <= 0) return false;
  return (watched.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

}  // namespace plans
