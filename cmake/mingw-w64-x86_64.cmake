# Cross-compiles for 64-bit Windows with Debian's mingw-w64 (the -posix compilers, whose C++ library
# has std::thread and std::jthread). Programs built here run on this machine under wine.
# LEAFDOCK_WINDOWS_DEPS names the prefix that scripts/build-windows-deps.sh filled.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(LEAFDOCK_MINGW_TRIPLET x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${LEAFDOCK_MINGW_TRIPLET}-gcc-posix)
set(CMAKE_CXX_COMPILER ${LEAFDOCK_MINGW_TRIPLET}-g++-posix)
set(CMAKE_RC_COMPILER ${LEAFDOCK_MINGW_TRIPLET}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${LEAFDOCK_MINGW_TRIPLET})
if(LEAFDOCK_WINDOWS_DEPS)
  list(APPEND CMAKE_FIND_ROOT_PATH "${LEAFDOCK_WINDOWS_DEPS}")
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Everything is linked statically, so that a program runs under wine and on Windows as one file.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_CROSSCOMPILING_EMULATOR /usr/lib/wine/wine64)
