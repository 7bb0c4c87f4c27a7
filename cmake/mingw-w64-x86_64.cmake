# Cross-compiling the Windows x64 console program with Debian's MinGW-w64
# (the posix flavour, whose libstdc++ has std::thread). Programs built for the
# target run under Wine, so ctest and gtest_discover_tests work as at home.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)

set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# One file to copy: no MinGW runtime DLLs beside it.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")

# Wine's settings for the tests (quiet, no debugger on a crash) come from the
# windows test preset.
find_program(W10_WINE wine)
if(W10_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${W10_WINE})
endif()
