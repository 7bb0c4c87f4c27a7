# Fuzz target for the three message decodes, the streaming scanner and the
# reply encoding.
add_executable(json_fuzz
  json_fuzz.cpp
  ${PROJECT_SOURCE_DIR}/channel/json_decode.cpp
  ${PROJECT_SOURCE_DIR}/channel/json_encode.cpp
  ${PROJECT_SOURCE_DIR}/channel/json_number.cpp
  ${PROJECT_SOURCE_DIR}/channel/json_scanner.cpp
  ${PROJECT_SOURCE_DIR}/channel/json_strings.cpp
  ${PROJECT_SOURCE_DIR}/channel/json_value_reader.cpp
  ${PROJECT_SOURCE_DIR}/channel/weight_text.cpp
)
target_include_directories(json_fuzz PRIVATE ${PROJECT_SOURCE_DIR})
target_compile_options(json_fuzz PRIVATE ${W10_FUZZ_FLAGS})
target_link_options(json_fuzz PRIVATE ${W10_FUZZ_FLAGS})
