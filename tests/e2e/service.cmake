# The systemd unit as `cmake --install` installs it from this build tree.
add_e2e_test(e2e_service test_service.py ENVIRONMENT W10_BUILD_DIR=${CMAKE_BINARY_DIR} W10_CMAKE=${CMAKE_COMMAND})
