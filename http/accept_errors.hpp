#pragma once
// Errors after which accepting may work again later: the accept loop tries
// again instead of giving up on the listener.

#include <system_error>

namespace http {

bool isTemporaryAcceptError(const std::error_code& error);

// Among those, the failures of one connection (its peer reset or left, a
// firewall refused it): the next accept needs no wait. The others (running
// out of descriptors or memory) are waited out.
bool isConnectionAcceptError(const std::error_code& error);

// The system's own error numbers that Asio has no name for, of each kind.
bool isConnectionSystemAcceptError(int value);
bool isResourceSystemAcceptError(int value);

}  // namespace http
