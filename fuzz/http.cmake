# Fuzz target for the request head parser and the chunked body skipper.
# The parser's sources are built into the target itself so that the fuzzer's
# coverage instrumentation reaches them.
add_executable(http_head_fuzz
  http_head_fuzz.cpp
  ${PROJECT_SOURCE_DIR}/http/request_parser.cpp
  ${PROJECT_SOURCE_DIR}/http/request.cpp
)
target_include_directories(http_head_fuzz PRIVATE ${PROJECT_SOURCE_DIR})
target_compile_options(http_head_fuzz PRIVATE ${W10_FUZZ_FLAGS})
target_link_options(http_head_fuzz PRIVATE ${W10_FUZZ_FLAGS})
