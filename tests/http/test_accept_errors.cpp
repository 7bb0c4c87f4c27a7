// Which accept failures the accept loop outlives, and which of those it
// retries at once, as each platform reports them: Asio's named errors (the
// WSAE* numbers on Windows) and the system's own numbers.

#include <gtest/gtest.h>

#include <asio/error.hpp>

#include "http/accept_errors.hpp"

namespace {

enum class Kind { lasting, waitedOut, retriedAtOnce };

Kind kindOf(const std::error_code& error) {
  if (!http::isTemporaryAcceptError(error)) return Kind::lasting;
  return http::isConnectionAcceptError(error) ? Kind::retriedAtOnce : Kind::waitedOut;
}

std::error_code systemError(int value) { return {value, asio::error::get_system_category()}; }

TEST(AcceptErrors, RunningOutIsWaitedOutPeersLeavingAreRetriedAtOnce) {
  namespace e = asio::error;
  struct Case {
    e::basic_errors error;
    Kind kind;
  } cases[] = {
      {e::no_descriptors, Kind::waitedOut},       {e::no_buffer_space, Kind::waitedOut},
      {e::no_memory, Kind::waitedOut},            {e::interrupted, Kind::waitedOut},
      {e::try_again, Kind::waitedOut},            {e::connection_aborted, Kind::retriedAtOnce},
      {e::connection_reset, Kind::retriedAtOnce}, {e::timed_out, Kind::retriedAtOnce},
      {e::operation_aborted, Kind::lasting},      {e::bad_descriptor, Kind::lasting},
      {e::invalid_argument, Kind::lasting},       {e::not_socket, Kind::lasting},
      {e::access_denied, Kind::lasting},
  };
  for (const Case& c : cases) {
    std::error_code error = make_error_code(c.error);
    EXPECT_EQ(kindOf(error), c.kind) << error.message();
  }
}

// The same numbers mean different errors on the two systems.
TEST(AcceptErrors, SystemNumbersAreThePlatformsOwn) {
#ifdef _WIN32
  EXPECT_EQ(systemError(10024), asio::error::no_descriptors);   // WSAEMFILE
  EXPECT_EQ(systemError(10055), asio::error::no_buffer_space);  // WSAENOBUFS
  struct Case {
    int value;
    Kind kind;
  } cases[] = {
      {8, Kind::waitedOut},         // ERROR_NOT_ENOUGH_MEMORY
      {1450, Kind::waitedOut},      // ERROR_NO_SYSTEM_RESOURCES
      {1236, Kind::retriedAtOnce},  // ERROR_CONNECTION_ABORTED
      {121, Kind::retriedAtOnce},   // ERROR_SEM_TIMEOUT
      {59, Kind::retriedAtOnce},    // ERROR_UNEXP_NET_ERR
      {1225, Kind::retriedAtOnce},  // ERROR_CONNECTION_REFUSED
      {65, Kind::retriedAtOnce},    // ERROR_NETWORK_ACCESS_DENIED
      {23, Kind::lasting},          // ERROR_CRC, ENFILE's number elsewhere
      {71, Kind::lasting},          // ERROR_REQ_NOT_ACCEP, EPROTO's number elsewhere
  };
#else
  struct Case {
    int value;
    Kind kind;
  } cases[] = {
      {23, Kind::waitedOut},      // ENFILE
      {71, Kind::retriedAtOnce},  // EPROTO
      {8, Kind::lasting},         // ENOEXEC
  };
#endif
  for (const Case& c : cases) EXPECT_EQ(kindOf(systemError(c.value)), c.kind) << c.value;
}

}  // namespace
