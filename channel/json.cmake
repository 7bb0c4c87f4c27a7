add_library(w10_json INTERFACE)
target_include_directories(w10_json INTERFACE ${PROJECT_SOURCE_DIR})
