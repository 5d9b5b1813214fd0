# Cross build for 64-bit Windows with Debian's mingw-w64 (the posix-threads compilers, which
# give std::thread), run here under Wine. Only the target's own folder is searched for
# libraries and headers, so nothing of the Linux host is linked by mistake.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(TOVASK_MINGW_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${TOVASK_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TOVASK_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${TOVASK_MINGW_PREFIX}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${TOVASK_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Test programs and the tools run at build time start through Wine.
find_program(TOVASK_WINE NAMES wine64 wine PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
if(TOVASK_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${TOVASK_WINE})
endif()
