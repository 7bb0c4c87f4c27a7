# Fuzz target for the three message decodes, the streaming scanner and the
# reply encoding.
add_executable(json_fuzz
  json_fuzz.cpp
  ${PROJECT_SOURCE_DIR}/plans/plan_messages.cpp
  ${PROJECT_SOURCE_DIR}/base/utf8.cpp
  ${PROJECT_SOURCE_DIR}/json/json_encode.cpp
  ${PROJECT_SOURCE_DIR}/json/json_number.cpp
  ${PROJECT_SOURCE_DIR}/json/json_scanner.cpp
  ${PROJECT_SOURCE_DIR}/json/json_strings.cpp
  ${PROJECT_SOURCE_DIR}/json/json_value_reader.cpp
)
target_include_directories(json_fuzz PRIVATE ${PROJECT_SOURCE_DIR})
target_compile_options(json_fuzz PRIVATE ${W10_FUZZ_FLAGS})
target_link_options(json_fuzz PRIVATE ${W10_FUZZ_FLAGS})
