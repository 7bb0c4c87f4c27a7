# The WebSocket layer: handshake, frames, control frames and messages.
add_library(w10_channel
  ws_frame.cpp
  ws_close.cpp
  ws_handshake.cpp
  sha1_base64_${W10_PLATFORM}.cpp
  ws_upgrade.cpp
  ws_control.cpp
  ws_read.cpp
  ws_send.cpp
)
target_include_directories(w10_channel PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(w10_channel PUBLIC w10_json w10_http asio)
if(WIN32)
  target_link_libraries(w10_channel PRIVATE bcrypt crypt32)
else()
  target_link_libraries(w10_channel PRIVATE OpenSSL::Crypto)
endif()
