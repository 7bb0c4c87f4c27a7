#include <winerror.h>

#include "http/accept_errors.hpp"

namespace http {

// Out of memory, as a completed accept reports it (Asio names only
// ERROR_OUTOFMEMORY), and out of kernel resources.
bool isTemporarySystemAcceptError(int value) {
  return value == ERROR_NOT_ENOUGH_MEMORY || value == ERROR_NO_SYSTEM_RESOURCES;
}

}  // namespace http
