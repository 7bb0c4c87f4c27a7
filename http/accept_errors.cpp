#include "http/accept_errors.hpp"

#include <asio/error.hpp>

namespace http {

// Asio's system errors never compare equal to std::errc conditions, so they
// are named as Asio names them (on Windows these are the WSAE* numbers); the
// rest go by the platform's numbers.
bool isConnectionAcceptError(const std::error_code& error) {
  namespace e = asio::error;
  if (error == e::connection_aborted || error == e::connection_reset || error == e::timed_out) return true;
  return error.category() == e::get_system_category() && isConnectionSystemAcceptError(error.value());
}

bool isTemporaryAcceptError(const std::error_code& error) {
  namespace e = asio::error;
  if (error == e::no_descriptors || error == e::no_buffer_space || error == e::no_memory || error == e::interrupted ||
      error == e::try_again || isConnectionAcceptError(error))
    return true;
  return error.category() == e::get_system_category() && isResourceSystemAcceptError(error.value());
}

}  // namespace http
