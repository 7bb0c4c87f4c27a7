#pragma once
// Errors after which accepting may work again later: the accept loop waits
// and tries again instead of giving up on the listener.

#include <system_error>

namespace http {

bool isTemporaryAcceptError(const std::error_code& error);

// Those among the system's own error numbers that Asio has no name for.
bool isTemporarySystemAcceptError(int value);

}  // namespace http
