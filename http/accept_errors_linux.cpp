#include <cerrno>

#include "http/accept_errors.hpp"

namespace http {

// The system's file table is full; a connection failed a protocol check
// before it was accepted.
bool isTemporarySystemAcceptError(int value) { return value == ENFILE || value == EPROTO; }

}  // namespace http
