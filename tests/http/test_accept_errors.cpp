// Which accept failures the accept loop outlives, as each platform reports
// them: Asio's named errors (the WSAE* numbers on Windows) and the system's
// own numbers.

#include <gtest/gtest.h>

#include <asio/error.hpp>

#include "http/accept_errors.hpp"

namespace {

std::error_code systemError(int value) { return {value, asio::error::get_system_category()}; }

TEST(AcceptErrors, RunningOutAndPeersLeavingAreTemporary) {
  namespace e = asio::error;
  for (std::error_code temporary :
       {make_error_code(e::no_descriptors), make_error_code(e::no_buffer_space), make_error_code(e::no_memory),
        make_error_code(e::connection_aborted), make_error_code(e::connection_reset),
        make_error_code(e::interrupted), make_error_code(e::try_again), make_error_code(e::timed_out)})
    EXPECT_TRUE(http::isTemporaryAcceptError(temporary)) << temporary.message();
  for (std::error_code lasting :
       {make_error_code(e::operation_aborted), make_error_code(e::bad_descriptor),
        make_error_code(e::invalid_argument), make_error_code(e::not_socket), make_error_code(e::access_denied)})
    EXPECT_FALSE(http::isTemporaryAcceptError(lasting)) << lasting.message();
}

// The same numbers mean different errors on the two systems.
TEST(AcceptErrors, SystemNumbersAreThePlatformsOwn) {
#ifdef _WIN32
  EXPECT_EQ(systemError(10024), asio::error::no_descriptors);  // WSAEMFILE
  EXPECT_EQ(systemError(10055), asio::error::no_buffer_space);  // WSAENOBUFS
  EXPECT_TRUE(http::isTemporaryAcceptError(systemError(8)));     // ERROR_NOT_ENOUGH_MEMORY
  EXPECT_TRUE(http::isTemporaryAcceptError(systemError(1450)));  // ERROR_NO_SYSTEM_RESOURCES
  EXPECT_FALSE(http::isTemporaryAcceptError(systemError(23)));   // ERROR_CRC, ENFILE's number elsewhere
#else
  EXPECT_TRUE(http::isTemporaryAcceptError(systemError(23)));   // ENFILE
  EXPECT_TRUE(http::isTemporaryAcceptError(systemError(71)));   // EPROTO
  EXPECT_FALSE(http::isTemporaryAcceptError(systemError(8)));   // ENOEXEC
#endif
}

}  // namespace
