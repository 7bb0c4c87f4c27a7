#pragma once
// Whether the peer of a connection is gone, asked without waiting and from
// any thread: it has ended its sending (a close or a shutdown) or the
// connection has failed. Work for such a peer need not be done.

#include <asio/ip/tcp.hpp>

namespace plans {

bool peerIsGone(asio::ip::tcp::socket::native_handle_type socket);

}  // namespace plans
