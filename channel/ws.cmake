add_library(w10_channel INTERFACE)
target_link_libraries(w10_channel INTERFACE w10_json w10_http OpenSSL::Crypto)
