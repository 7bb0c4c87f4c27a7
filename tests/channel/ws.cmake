add_executable(ws_tests
  test_ws_frame.cpp
  test_ws_close.cpp
  test_ws_handshake.cpp
  test_ws_messages.cpp
  test_ws_upgrade.cpp
)
if(WIN32)
  # Asio's timer thread, which only Windows has.
  target_sources(ws_tests PRIVATE test_ws_timer_thread_windows.cpp)
else()
  # The paced peer drives a Unix socket pair and reads the kernel's send queue.
  target_sources(ws_tests PRIVATE test_ws_split_delivery.cpp)
endif()
target_link_libraries(ws_tests PRIVATE w10_channel GTest::gtest_main)
gtest_discover_tests(ws_tests DISCOVERY_MODE PRE_TEST PROPERTIES TIMEOUT ${W10_TEST_TIMEOUT})
