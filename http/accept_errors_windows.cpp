#include <winerror.h>

#include "http/accept_errors.hpp"

namespace http {

// Win32 codes that a completed accept reports for one connection and that
// Asio 1.22 leaves as they are (it maps only ERROR_NETNAME_DELETED):
// - ERROR_CONNECTION_ABORTED and ERROR_SEM_TIMEOUT: the connection was
//   aborted or timed out before it was accepted;
// - ERROR_UNEXP_NET_ERR: what Wine reports for a peer that reset first;
// - ERROR_CONNECTION_REFUSED and ERROR_NETWORK_ACCESS_DENIED: a local
//   firewall refused that connection.
bool isConnectionSystemAcceptError(int value) {
  switch (value) {
    case ERROR_CONNECTION_ABORTED:
    case ERROR_SEM_TIMEOUT:
    case ERROR_UNEXP_NET_ERR:
    case ERROR_CONNECTION_REFUSED:
    case ERROR_NETWORK_ACCESS_DENIED:
      return true;
    default:
      return false;
  }
}

// Out of memory, as a completed accept reports it (Asio names only
// ERROR_OUTOFMEMORY), and out of kernel resources.
bool isResourceSystemAcceptError(int value) {
  return value == ERROR_NOT_ENOUGH_MEMORY || value == ERROR_NO_SYSTEM_RESOURCES;
}

}  // namespace http
