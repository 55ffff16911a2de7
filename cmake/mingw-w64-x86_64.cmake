# Cross-compiles for 64-bit Windows with Debian's MinGW-w64 (POSIX threads).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR AMD64)

set(triple x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${triple}-gcc-posix)
set(CMAKE_CXX_COMPILER ${triple}-g++-posix)
set(CMAKE_RC_COMPILER ${triple}-windres)

# A fresh Windows has none of the compiler's DLLs.
include(${CMAKE_CURRENT_LIST_DIR}/cross-target.cmake)

# Tests run under Wine, in a prefix of the build's own.
if(NOT CMAKE_CROSSCOMPILING_EMULATOR)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/wine-run.sh ${CMAKE_BINARY_DIR}/wine)
endif()

# Stripped images carry no time stamp either, as linked ones do not.
set(CMAKE_STRIP ${CMAKE_CURRENT_LIST_DIR}/strip-pe.sh
    CACHE FILEPATH "strip, without a time stamp" FORCE)
