# Cross-builds the Windows programs on Linux with MinGW-w64: 64-bit only, the
# POSIX threading variant of the compilers (GoogleTest needs std::mutex), and
# everything linked statically so that the programs import system DLLs only.
#
# Programs built here run on Linux through Wine, which CTest uses to run the
# test programs.

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(VELMURO_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${VELMURO_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${VELMURO_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${VELMURO_MINGW_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${VELMURO_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# The 64-bit loader itself: the plain "wine" command picks the 32-bit one
# whenever that is installed, and it cannot start 64-bit programs.
find_program(VELMURO_WINE64 NAMES wine64 PATHS /usr/lib/wine /usr/lib/x86_64-linux-gnu/wine
  NO_CMAKE_FIND_ROOT_PATH)
if(VELMURO_WINE64)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${VELMURO_WINE64})
endif()
