#include <cerrno>

#include "http/accept_errors.hpp"

namespace http {

// A connection failed a protocol check before it was accepted.
bool isConnectionSystemAcceptError(int value) { return value == EPROTO; }

// The system's file table is full.
bool isResourceSystemAcceptError(int value) { return value == ENFILE; }

}  // namespace http
