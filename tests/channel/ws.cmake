add_executable(ws_tests
  test_ws_frame.cpp
  test_ws_close.cpp
  test_ws_handshake.cpp
  test_ws_messages.cpp
  test_ws_upgrade.cpp
  test_ws_split_delivery.cpp
)
target_link_libraries(ws_tests PRIVATE w10_channel GTest::gtest_main)
gtest_discover_tests(ws_tests DISCOVERY_MODE PRE_TEST)
