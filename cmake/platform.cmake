# Which *_linux.cpp / *_windows.cpp files make up the build, and what the
# platform's side needs to link.
if(WIN32)
  set(W10_PLATFORM windows)
  # Windows 10 APIs; no min/max macros from <windows.h>.
  add_compile_definitions(_WIN32_WINNT=0x0A00 NOMINMAX)
  # Asio runs its own helper threads as POSIX threads when <pthread.h> (which
  # MinGW's <thread> includes) came before Asio's headers. Decided file by
  # file, the files disagreed: one started an io_context's timer thread as a
  # Windows thread, another ended the io_context by joining it as a POSIX
  # thread, which returned at once and freed what the thread still used.
  # One choice for every file.
  add_compile_definitions(ASIO_HAS_PTHREADS)

  # Standalone Asio is header-only. The cross compiler must not search
  # /usr/include, so it gets a directory holding only Asio.
  set(ASIO_INCLUDE_DIR ${CMAKE_BINARY_DIR}/asio-include)
  file(MAKE_DIRECTORY ${ASIO_INCLUDE_DIR})
  file(CREATE_LINK /usr/include/asio ${ASIO_INCLUDE_DIR}/asio SYMBOLIC)
  file(CREATE_LINK /usr/include/asio.hpp ${ASIO_INCLUDE_DIR}/asio.hpp SYMBOLIC)
  set(W10_SOCKET_LIBRARIES ws2_32 mswsock)
else()
  set(W10_PLATFORM linux)
  set(W10_SOCKET_LIBRARIES)
endif()
