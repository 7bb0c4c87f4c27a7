add_executable(json_tests
  test_json_decode.cpp
  test_json_depth.cpp
  test_json_encode.cpp
  test_json_number.cpp
  test_json_scanner.cpp
  test_weight_text.cpp
)
target_link_libraries(json_tests PRIVATE w10_json GTest::gtest_main)
gtest_discover_tests(json_tests DISCOVERY_MODE PRE_TEST PROPERTIES TIMEOUT ${W10_TEST_TIMEOUT})
