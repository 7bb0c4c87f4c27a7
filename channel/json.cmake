add_library(w10_json STATIC
  json_decode.cpp
  json_encode.cpp
  json_number.cpp
  json_scanner.cpp
  json_strings.cpp
  json_value_reader.cpp
  weight_text.cpp
)
target_include_directories(w10_json PUBLIC ${PROJECT_SOURCE_DIR})
