# Fuzz target for the request head parser and the chunked body skipper.
# The parser's sources are built into the target itself so that the fuzzer's
# coverage instrumentation reaches them.
add_executable(http_head_fuzz
  http_head_fuzz.cpp
  ${PROJECT_SOURCE_DIR}/http/request_parser.cpp
  ${PROJECT_SOURCE_DIR}/http/field_syntax.cpp
)
target_include_directories(http_head_fuzz PRIVATE ${PROJECT_SOURCE_DIR})
target_compile_options(http_head_fuzz PRIVATE ${W10_FUZZ_FLAGS})
target_link_options(http_head_fuzz PRIVATE ${W10_FUZZ_FLAGS})

# The whole connection loop over a socket pair, with the server's coroutines:
# clang 14 compiles them over libstdc++'s <coroutine> once Asio is told it
# may (its own check looks for the coroutines TS header only).
find_path(ASIO_INCLUDE_DIR asio.hpp REQUIRED)
add_executable(http_connection_fuzz
  http_connection_fuzz.cpp
  ${PROJECT_SOURCE_DIR}/http/connection.cpp
  ${PROJECT_SOURCE_DIR}/http/header_fields.cpp
  ${PROJECT_SOURCE_DIR}/http/http_date.cpp
  ${PROJECT_SOURCE_DIR}/http/log_line.cpp
  ${PROJECT_SOURCE_DIR}/http/log_output_linux.cpp
  ${PROJECT_SOURCE_DIR}/http/path.cpp
  ${PROJECT_SOURCE_DIR}/http/field_syntax.cpp
  ${PROJECT_SOURCE_DIR}/base/native_file_linux.cpp
  ${PROJECT_SOURCE_DIR}/http/request_parser.cpp
  ${PROJECT_SOURCE_DIR}/http/response_writer.cpp
  ${PROJECT_SOURCE_DIR}/http/router.cpp
  ${PROJECT_SOURCE_DIR}/http/send_file_linux.cpp
  ${PROJECT_SOURCE_DIR}/http/answers.cpp
)
target_include_directories(http_connection_fuzz PRIVATE ${PROJECT_SOURCE_DIR})
target_include_directories(http_connection_fuzz SYSTEM PRIVATE ${ASIO_INCLUDE_DIR})
target_compile_definitions(http_connection_fuzz PRIVATE
  ASIO_STANDALONE ASIO_NO_DEPRECATED ASIO_HAS_CO_AWAIT=1 ASIO_HAS_STD_COROUTINE=1)
# clang 14 cannot emit its function-type check for coroutines ("Cannot
# represent a difference across sections"): that one check is left out.
target_compile_options(http_connection_fuzz PRIVATE ${W10_FUZZ_FLAGS} -fno-sanitize=function)
target_link_options(http_connection_fuzz PRIVATE ${W10_FUZZ_FLAGS})
find_package(Threads REQUIRED)
target_link_libraries(http_connection_fuzz PRIVATE Threads::Threads)
